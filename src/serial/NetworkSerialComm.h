#pragma once
// SerialComm on a port served over the network: "rfc2217://HOST:PORT" (Telnet with the
// COM-PORT-OPTION: speed, 8N1, DTR/RTS and the input lines go to and come from the far device)
// or "tcp://HOST:PORT" (bytes only: the speed and the lines are the server's business and the
// input lines read false, as on a device that cannot report them).
//
// One QTcpSocket on the thread's own event loop: no second loop, no thread per port. Reads and
// writes never wait on the network: Input takes what the event loop has already received, Output
// hands the bytes to the system at once. Only three steps wait, each bounded: the connect and the
// server's first answers at open (the events of the program go on meanwhile, user input held
// back, so the window repaints and other ports keep running), and a speed change while open,
// which waits for the server's answer so that a refused speed is refused here (a blocking wait on
// this socket alone, since the caller is in the middle of an operation). An answer that never
// comes costs its bound once: the request is then taken as done and not waited for again.
//
// Loss: the server closing the connection, a socket error, TCP keepalive giving up, or (RFC 2217)
// silence: after a while with nothing received the port asks the server for its speed, and a
// server that answers nothing at all within the limit is taken as gone. A loss closes the port,
// sets CommEvent to DeviceLost and raises OnComm once from the event loop.

#include "serial/PortMap.h"
#include "serial/SerialCommBase.h"
#include "serial/TelnetCodec.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

QT_BEGIN_NAMESPACE
class QTcpSocket;
QT_END_NAMESPACE

namespace quillon {

/// How long the network port waits; tests shorten them.
struct NetworkTiming {
    int connectMs = 3000;   ///< the TCP connect
    int negotiateMs = 2000; ///< the server's agreement to the COM-PORT-OPTION
    int replyMs = 1000;     ///< an answer to a setting
    int probeAfterMs = 3000; ///< silence after which the server is asked for its speed
    int silenceMs = 8000;   ///< silence after which the server is taken as gone
    int watchMs = 500;      ///< how often silence is checked
};

class NetworkSerialComm : public SerialCommBase {
    Q_OBJECT
public:
    /// `deviceForPort` names the target of port n; it is asked at every open.
    explicit NetworkSerialComm(std::function<QString(int port)> deviceForPort, QObject *parent = nullptr);
    ~NetworkSerialComm() override;

    void SetTiming(const NetworkTiming &timing) { m_timing = timing; }
    /// The target of the latest open attempt, as written.
    QString DeviceName() const { return m_deviceName; }
    /// Malformed Telnet sequences skipped since the open (a hostile or broken server).
    int SkippedSequences() const { return m_decoder.Skipped(); }
    bool InputLinesReported() const override { return !PortOpen() || Rfc2217(); }

protected:
    /// Failures: PortAbsent (not a target), RemoteRefused, RemoteHostUnknown, RemoteTimedOut
    /// (connect or first answers beyond their bound), RemoteNotComPort (the server refuses the
    /// COM-PORT-OPTION), PortBusy (the server closed the connection at once: ser2net does when
    /// another client holds the port), InvalidSettings (the server refuses the speed or 8N1).
    void DeviceOpen() override;
    void DeviceClose() override;
    void DeviceSetBaud(int baud) override;
    void DeviceSetDtr(bool asserted) override;
    void DeviceSetRts(bool asserted) override;
    InputLineStates DeviceLines() override;
    int DeviceInBufferCount() override;
    QByteArray DeviceInput() override;
    void DeviceOutput(const QByteArray &bytes) override;
    int DeviceOutBufferCount() override;
    bool DeviceGone() override;
    QString DeviceDescription() const override { return m_deviceName; }

private:
    enum Setting { kBaud, kDatasize, kParity, kStopsize, kSettingCount };

    /// Takes what the socket holds: data into the input, commands answered or noted.
    void Pump();
    void Handle(const telnet::Command &command);
    void Send(const QByteArray &wire);
    void Request(Setting setting, const QByteArray &wire);
    /// Runs until `done` or `ms` have passed; with `events`, the program's events run meanwhile
    /// (user input held back), else this socket alone is waited on.
    bool WaitUntil(const std::function<bool()> &done, int ms, bool events);
    bool AnswersPending() const;
    void Fail(int number, const QString &what);
    void Watch();
    bool Rfc2217() const { return m_target.protocol == RemoteTarget::Protocol::Rfc2217; }

    std::function<QString(int)> m_deviceForPort;
    QTcpSocket *m_socket = nullptr;
    NetworkTiming m_timing;
    QString m_deviceName;
    RemoteTarget m_target;
    telnet::Decoder m_decoder;
    telnet::OptionTable m_options{true};
    QByteArray m_input;
    InputLineStates m_lines;
    int m_pending[kSettingCount] = {};
    std::uint32_t m_answered[kSettingCount] = {};
    bool m_unanswered[kSettingCount] = {};
    bool m_opening = false;
    bool m_purged = false;
    QTimer m_watch;
    QElapsedTimer m_sinceReceived;
    QElapsedTimer m_sinceProbe;
    bool m_probing = false;
};

} // namespace quillon
