#pragma once
// Behaviour every SerialComm backend owes the window, run against each backend through a
// fixture that also shows what arrived at the far end of its cable.

#include "serial/RoutedSerialComm.h"
#include "serial/SerialComm.h"
#include "serial/SimSerialComm.h"
#include "support/ScriptedPeer.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quillon::test {

struct FarLines {
    bool dtr = false;
    bool rts = false;
};

class PortFixture {
public:
    virtual ~PortFixture() = default;
    virtual SerialComm &Port() = 0;
    /// The speed the far end / device is set to while the port is open.
    virtual int FarBaud() = 0;
    /// DTR/RTS as the far end sees them; empty when the device has no modem lines.
    virtual std::optional<FarLines> FarOutputLines() = 0;
    /// Puts bytes on the line towards the port.
    virtual void SendToPort(const QByteArray &bytes) = 0;
    /// Returns and removes what the far end has received so far.
    virtual QByteArray TakeFarReceived() = 0;
    /// Lets a little time pass (a simulated clock step or a short real wait with events).
    virtual void Step() = 0;
};

using FixtureFactory = std::function<std::unique_ptr<PortFixture>()>;

inline SimSerialComm &SimulatedPart(SimSerialComm &port) { return port; }
inline SimSerialComm &SimulatedPart(RoutedSerialComm &port) { return port.Simulated(); }

/// The far end of a backend that reaches the simulated port in-process: a ScriptedPeer on the
/// fixture's own clock, 20 ms a step. `Backend` is built from the arguments given and the peer.
template <class Backend>
class PeerFixture : public PortFixture {
public:
    template <class... Arguments>
    explicit PeerFixture(Arguments &&...arguments) : m_port(std::forward<Arguments>(arguments)..., &m_peer)
    {
        SimulatedPart(m_port).SetClock([this] { return m_now; });
    }
    SerialComm &Port() override { return m_port; }
    int FarBaud() override
    {
        m_port.InBufferCount(); // the peer learns the host's speed from each read
        return m_peer.HostBaud();
    }
    std::optional<FarLines> FarOutputLines() override { return FarLines{m_peer.HostDtr(), m_peer.HostRts()}; }
    void SendToPort(const QByteArray &bytes) override { m_peer.QueueForHost(bytes, m_now); }
    QByteArray TakeFarReceived() override
    {
        const QByteArray all = m_peer.AllReceived();
        m_peer.ClearReceived();
        return all;
    }
    void Step() override { m_now += 20; }

private:
    qint64 m_now = 1000;
    ScriptedPeer m_peer;
    Backend m_port;
};

class PortContractTest : public QObject {
    Q_OBJECT
public:
    explicit PortContractTest(FixtureFactory make) : m_make(std::move(make)) {}

private slots:
    void init();
    void cleanup();

    void settingsHeldWhileClosedApplyAtOpen();
    void settingsChangeWhileOpenReachesDevice();
    void rejectedSettingsKeepEarlier_data();
    void rejectedSettingsKeepEarlier();
    void outputLinesHeldWhileClosedApplyAtOpen();
    void outputLinesFollowWhileOpen();
    void ioOnClosedPortThrowsPortNotOpen_data();
    void ioOnClosedPortThrowsPortNotOpen();
    void inputEmptyWhenNoneWait();
    void inputLinesReadFalseWhileClosed();
    void openTwiceThrowsAndStaysOpen();
    void closeIsQuietAndRepeatable();
    void bytesPassBothWaysInOrder();
    void reopenStartsWithEmptyInput();

private:
    QByteArray FarReceiveAtLeast(qsizetype count);
    QByteArray PortInputAtLeast(qsizetype count);

    FixtureFactory m_make;
    std::unique_ptr<PortFixture> m_fixture;
};

/// Runs the contract with `make` as the fixture factory; for a test executable's main.
int RunPortContract(int argc, char **argv, FixtureFactory make);

} // namespace quillon::test
