#pragma once
// The component the program uses: at each open it asks where the port number leads and opens
// the real device (QtSerialComm), a port on another machine (NetworkSerialComm, for an
// rfc2217:// or tcp:// target) or the simulated module (SimSerialComm). Every backend receives
// every held value (port, settings, DTR, RTS, open-time values) whether open or not, so whichever
// one the next open picks starts from the same values.

#include "serial/PortMap.h"
#include "serial/SerialComm.h"

#include <functional>

namespace quillon {

class NetworkSerialComm;
class QtSerialComm;
class SerialPeer;
class SimSerialComm;

class RoutedSerialComm : public SerialComm {
    Q_OBJECT
public:
    /// `resolve` is asked at every open; `simulator` is the far end of simulated ports (may be
    /// null) and must outlive this object.
    RoutedSerialComm(std::function<PortTarget(int port)> resolve, SerialPeer *simulator,
                     QObject *parent = nullptr);
    ~RoutedSerialComm() override;

    /// Where the latest open (or open attempt) led.
    PortTarget Target() const { return m_target; }
    /// The backends, e.g. to give the simulated one a test clock.
    SimSerialComm &Simulated() { return *m_sim; }
    QtSerialComm &Device() { return *m_device; }
    NetworkSerialComm &Network() { return *m_network; }

    void SetCommPort(int port) override;
    int CommPort() const override;
    void SetSettings(const QString &settings) override;
    QString Settings() const override;
    void SetPortOpen(bool open) override;
    bool PortOpen() const override;
    int InBufferCount() override;
    QByteArray Input() override;
    void Output(const QByteArray &bytes) override;
    int OutBufferCount() override;
    void SetDTREnable(bool enable) override;
    bool DTREnable() const override;
    void SetRTSEnable(bool enable) override;
    bool RTSEnable() const override;
    bool DSRHolding() override;
    bool CTSHolding() override;
    bool CDHolding() override;
    bool InputLinesReported() const override;
    /// The event code of the backend of the latest open; OnComm is forwarded from that one only.
    int CommEvent() const override;

private:
    /// The backend of the latest open; the simulated one before any open.
    SerialComm &Current() const;
    /// Applies a setter to the current backend first (it may refuse), then to the idle ones.
    template <typename Apply>
    void ApplyToBoth(Apply apply);

    std::function<PortTarget(int)> m_resolve;
    PortTarget m_target;
    QtSerialComm *m_device = nullptr;
    NetworkSerialComm *m_network = nullptr;
    SimSerialComm *m_sim = nullptr;
    SerialComm *m_current = nullptr;
};

} // namespace quillon
