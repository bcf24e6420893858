#include "serial/NetworkSerialComm.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTcpSocket>

#include <climits>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <linux/sockios.h>
#endif

namespace quillon {

namespace {

constexpr std::uint8_t kModemMask = telnet::comport::kModemCd | telnet::comport::kModemDsr
    | telnet::comport::kModemCts | 0x0b; // the three lines and their change bits

void TuneKeepalive(QTcpSocket &socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
#ifdef Q_OS_LINUX
    // A rack that loses power never closes the connection: keepalive notices within about
    // 11 s of silence, and unacknowledged output gives up after 10 s.
    const int fd = int(socket.socketDescriptor());
    // 5 s idle before the first probe, then 3 probes 2 s apart, gives 5 + 3 × 2 = 11 s.
    // TCP_USER_TIMEOUT is in milliseconds, so 10000 is the 10 s.
    const int idle = 5, interval = 2, count = 3;
    const unsigned userTimeout = 10000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
#endif
}

// Acknowledges what just arrived at once. ser2net leaves Nagle on (gensio's tcp without
// `nodelay`), so a reply sent in two pieces (the echo, then the result code) holds its second
// piece until the first is acknowledged; with the system's delayed acknowledgement that is up to
// 40 ms a command. Quick-ack mode is not permanent: the system may leave it, so it is set again
// after every arrival.
void AckAtOnce(QTcpSocket &socket)
{
#ifdef Q_OS_LINUX
    const int fd = int(socket.socketDescriptor());
    const int on = 1;
    // A socket with no descriptor has no connection to tune.
    if (fd >= 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    Q_UNUSED(socket);
#endif
}

// Reads the bytes after the code byte as a big-endian number, taking at most four. A payload of
// {code, 0x00, 0x01, 0xC2, 0x00} gives 0x0001C200 = 115200, and {code, 8} gives 8.
std::uint32_t ValueOf(const QByteArray &payload)
{
    std::uint32_t value = 0;
    for (qsizetype i = 1; i < payload.size() && i <= 4; ++i)
        value = (value << 8) | std::uint8_t(payload.at(i));
    return value;
}

} // namespace

NetworkSerialComm::NetworkSerialComm(std::function<QString(int port)> deviceForPort, QObject *parent)
    : SerialCommBase(parent), m_deviceForPort(std::move(deviceForPort)), m_socket(new QTcpSocket(this))
{
    // A disconnect and a socket error both route to SuspectLoss.
    connect(m_socket, &QAbstractSocket::disconnected, this, &NetworkSerialComm::SuspectLoss);
    connect(m_socket, &QIODevice::readyRead, this, [this] { AckAtOnce(*m_socket); });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &NetworkSerialComm::SuspectLoss);
    m_watch.setInterval(m_timing.watchMs);
    connect(&m_watch, &QTimer::timeout, this, &NetworkSerialComm::Watch);
}

// Disconnecting first keeps the abort's own signals from reaching SuspectLoss while the object is
// being destroyed.
NetworkSerialComm::~NetworkSerialComm()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

// Loops until done() holds, and returns false once ms have passed. With events, a nested loop
// wakes on data, a state change, an error or the remaining time. Without events, it blocks in
// waitForReadyRead while connected, and once the socket is not connected it returns done() at
// once. After each wake, Pump processes the arrivals, which is what lets done() change.
bool NetworkSerialComm::WaitUntil(const std::function<bool()> &done, int ms, bool events)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return false;
        if (events) {
            QEventLoop loop;
            QTimer bound;
            bound.setSingleShot(true);
            connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
            connect(m_socket, &QIODevice::readyRead, &loop, &QEventLoop::quit);
            connect(m_socket, &QAbstractSocket::stateChanged, &loop, &QEventLoop::quit);
            connect(m_socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
            bound.start(int(left));
            // Keeps the user from acting on the window while the wait runs.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        } else if (m_socket->state() == QAbstractSocket::ConnectedState) {
            m_socket->waitForReadyRead(int(left));
        } else {
            return done();
        }
        Pump();
    }
    return true;
}

// Never returns, so each Fail call in DeviceOpen is an early exit. Clearing m_opening stops Handle
// from treating a later purge answer as part of an open.
void NetworkSerialComm::Fail(int number, const QString &what)
{
    m_socket->abort();
    m_opening = false;
    throw CommError(number, QStringLiteral("%1: %2").arg(m_deviceName, what));
}

void NetworkSerialComm::DeviceOpen()
{
    m_deviceName = m_deviceForPort ? m_deviceForPort(CommPort()) : QString();
    if (!ParseRemoteTarget(m_deviceName, &m_target)) {
        throw CommError(CommErrorNumber::PortAbsent,
                        QStringLiteral("\"%1\" is not rfc2217://HOST:PORT or tcp://HOST:PORT").arg(m_deviceName));
    }
    // Every open starts from a fresh decoder, option table, input buffer and set of answer
    // counters, so nothing carries over from an earlier connection.
    m_decoder = telnet::Decoder();
    m_options = telnet::OptionTable(true);
    m_input.clear();
    m_lines = {};
    for (int i = 0; i < kSettingCount; ++i) {
        m_pending[i] = 0;
        m_answered[i] = 0;
        m_unanswered[i] = false;
    }
    m_purged = false;
    m_probing = false;
    m_opening = true;

    m_socket->abort();
    m_socket->connectToHost(m_target.host, m_target.port);
    const bool settled = WaitUntil(
        [this] {
            return m_socket->state() == QAbstractSocket::ConnectedState
                || m_socket->state() == QAbstractSocket::UnconnectedState;
        },
        m_timing.connectMs, true);
    // The timeout is checked first because a socket that is still connecting has no error of its
    // own. Known errors then map to their numbers, and any other error becomes OpenFailed.
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        const QAbstractSocket::SocketError error = m_socket->error();
        const QString reason = settled ? m_socket->errorString() : QStringLiteral("no connection within %1 ms").arg(m_timing.connectMs);
        if (!settled)
            Fail(CommErrorNumber::RemoteTimedOut, reason);
        if (error == QAbstractSocket::ConnectionRefusedError)
            Fail(CommErrorNumber::RemoteRefused, reason);
        if (error == QAbstractSocket::HostNotFoundError)
            Fail(CommErrorNumber::RemoteHostUnknown, reason);
        if (error == QAbstractSocket::SocketTimeoutError || error == QAbstractSocket::NetworkError)
            Fail(CommErrorNumber::RemoteTimedOut, reason);
        Fail(CommErrorNumber::OpenFailed, reason);
    }
    // The descriptor that keepalive tuning needs exists only once the socket is connected.
    TuneKeepalive(*m_socket);
    // The silence that Watch measures counts from the connection.
    m_sinceReceived.start();

    if (Rfc2217()) {
        Send(m_options.Opening());
        const bool agreed = WaitUntil(
            [this] {
                return m_options.ComPortAccepted() || m_options.ComPortRefused()
                    || m_socket->state() != QAbstractSocket::ConnectedState;
            },
            m_timing.negotiateMs, true);
        // A server that drops the connection during negotiation is reported as PortBusy.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            Fail(CommErrorNumber::PortBusy, QStringLiteral("the server closed the connection at once"));
        if (!agreed)
            Fail(CommErrorNumber::RemoteTimedOut, QStringLiteral("no answer to the COM-PORT-OPTION"));
        if (m_options.ComPortRefused())
            Fail(CommErrorNumber::RemoteNotComPort, QStringLiteral("the server refuses the COM-PORT-OPTION"));

        using namespace telnet;
        // Each Request counts one awaited answer for its setting. The control settings, the modem
        // mask and the purge go out with Send and are not counted, so nothing waits for them.
        Request(kBaud, SetBaudrate(std::uint32_t(Baud())));
        Request(kDatasize, ComPortByte(comport::kSetDatasize, 8));
        Request(kParity, ComPortByte(comport::kSetParity, comport::kParityNone));
        Request(kStopsize, ComPortByte(comport::kSetStopsize, comport::kStopsizeOne));
        Send(ComPortByte(comport::kSetControl, comport::kControlNoFlow)
             + ComPortByte(comport::kSetControl, DTREnable() ? comport::kControlDtrOn : comport::kControlDtrOff)
             + ComPortByte(comport::kSetControl, RTSEnable() ? comport::kControlRtsOn : comport::kControlRtsOff)
             + ComPortByte(comport::kSetModemstateMask, kModemMask)
             + ComPortByte(comport::kPurgeData, comport::kPurgeBoth));
        const bool answered = WaitUntil([this] { return !AnswersPending() || m_socket->state() != QAbstractSocket::ConnectedState; },
                                        m_timing.replyMs, true);
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            Fail(CommErrorNumber::OpenFailed, QStringLiteral("the server closed the connection while the port was set"));
        // When the wait times out, settings still pending are marked unanswered. The check below
        // and AnswersPending then skip them, and a late answer clears the mark in Handle.
        if (!answered) {
            for (int i = 0; i < kSettingCount; ++i)
                m_unanswered[i] = m_pending[i] > 0;
        }
        // Indexed like m_answered, so the order must follow the Setting values. For example, if
        // 115200 is asked for and the server answers 57600, the open fails with "refuses 115200
        // bit/s (it answers 57600)".
        const std::uint32_t wanted[kSettingCount] = {std::uint32_t(Baud()), 8, comport::kParityNone, comport::kStopsizeOne};
        for (int i = 0; i < kSettingCount; ++i) {
            if (!m_unanswered[i] && m_answered[i] != wanted[i]) {
                Fail(CommErrorNumber::InvalidSettings,
                     i == kBaud ? QStringLiteral("the server refuses %1 bit/s (it answers %2)").arg(Baud()).arg(m_answered[i])
                                : QStringLiteral("the server refuses 8N1"));
            }
        }
        // What the server held from before the purge belongs to nobody.
        if (!m_purged)
            m_input.clear();
    }
    m_opening = false;
    m_watch.setInterval(m_timing.watchMs);
    m_watch.start();
}

// The watch stops first so it cannot pump during the close. Input and line states are cleared so a
// later open starts empty.
void NetworkSerialComm::DeviceClose()
{
    m_watch.stop();
    m_opening = false;
    m_socket->abort();
    m_input.clear();
    m_lines = {};
}

bool NetworkSerialComm::AnswersPending() const
{
    for (int i = 0; i < kSettingCount; ++i) {
        if (m_pending[i] > 0 && !m_unanswered[i])
            return true;
    }
    return false;
}

void NetworkSerialComm::Send(const QByteArray &wire)
{
    if (wire.isEmpty())
        return;
    // A short write is treated as a possible loss and is not retried.
    if (m_socket->write(wire) != wire.size()) {
        SuspectLoss();
        return;
    }
    // Handed to the system now: a Sleep right after (the power-on pulse) must not hold it back.
    m_socket->flush();
}

void NetworkSerialComm::Request(Setting setting, const QByteArray &wire)
{
    ++m_pending[setting];
    Send(wire);
}

// An empty read on a socket that is not connected is a sign of loss. Any arrival restarts the
// silence clock and ends a probe. In RFC 2217 mode, the decoder splits data into m_input and
// commands, which are handled in arrival order.
void NetworkSerialComm::Pump()
{
    if (m_socket->bytesAvailable() <= 0) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            SuspectLoss();
        return;
    }
    const QByteArray raw = m_socket->readAll();
    m_sinceReceived.start();
    m_probing = false;
    if (!Rfc2217()) {
        m_input += raw;
        return;
    }
    QList<telnet::Command> commands;
    m_decoder.Feed(raw, m_input, commands);
    for (const telnet::Command &command : commands)
        Handle(command);
}

void NetworkSerialComm::Handle(const telnet::Command &command)
{
    using namespace telnet;
    // Plain option negotiation (WILL, DO and the like) is answered through the option table.
    if (command.verb != kSb) {
        Send(m_options.Answer(command.verb, command.option));
        return;
    }
    if (command.option != kOptionComPort || command.payload.isEmpty())
        return;
    const auto code = std::uint8_t(command.payload.at(0));
    // Only server-to-client codes are answers. For example, the server's reply to SET-BAUDRATE
    // carries kServerOffset + kSetBaudrate.
    if (code < comport::kServerOffset)
        return;
    // Ignores a payload of the wrong length. It keeps the value, counts pending down without going
    // below zero, and clears the unanswered mark so later changes are checked again.
    const auto answer = [&](Setting setting, qsizetype size) {
        if (command.payload.size() != size + 1)
            return;
        m_answered[setting] = ValueOf(command.payload);
        if (m_pending[setting] > 0)
            --m_pending[setting];
        m_unanswered[setting] = false;
    };
    switch (code - comport::kServerOffset) {
    case comport::kSetBaudrate:
        answer(kBaud, 4);
        break;
    case comport::kSetDatasize:
        answer(kDatasize, 1);
        break;
    case comport::kSetParity:
        answer(kParity, 1);
        break;
    case comport::kSetStopsize:
        answer(kStopsize, 1);
        break;
    case comport::kNotifyModemstate:
        if (command.payload.size() == 2) {
            const auto state = std::uint8_t(command.payload.at(1));
            // Stored in the order DSR, CTS, CD.
            m_lines = {(state & comport::kModemDsr) != 0, (state & comport::kModemCts) != 0,
                       (state & comport::kModemCd) != 0};
        }
        break;
    case comport::kPurgeData:
        // A purge answer clears input only while opening, so an answer after that discards no
        // received data.
        if (m_opening) {
            m_input.clear();
            m_purged = true;
        }
        break;
    default:
        break; // SET-CONTROL and line-state answers change nothing here
    }
}

// Raw TCP has no speed to set. After an unanswered speed, the request still goes out but is not
// waited for, and pending is reset so the count does not grow. Otherwise the wait runs without a
// nested event loop. A mismatched answer throws InvalidSettings only if the port is still open.
void NetworkSerialComm::DeviceSetBaud(int baud)
{
    if (!Rfc2217())
        return;
    Request(kBaud, telnet::SetBaudrate(std::uint32_t(baud)));
    if (m_unanswered[kBaud]) {
        m_pending[kBaud] = 0;
        return;
    }
    if (!WaitUntil([this] { return m_pending[kBaud] == 0 || m_socket->state() != QAbstractSocket::ConnectedState; },
                   m_timing.replyMs, false)) {
        // A server that does not answer speeds costs this wait once; later changes go unchecked.
        m_unanswered[kBaud] = true;
        m_pending[kBaud] = 0;
        return;
    }
    CheckForLoss();
    if (PortOpen() && m_answered[kBaud] != std::uint32_t(baud)) {
        throw CommError(CommErrorNumber::InvalidSettings,
                        QStringLiteral("%1 refuses %2 bit/s (it answers %3)").arg(m_deviceName).arg(baud).arg(m_answered[kBaud]));
    }
}

// The line change is sent first, and CheckForLoss then lets a broken connection be noticed.
void NetworkSerialComm::DeviceSetDtr(bool asserted)
{
    if (Rfc2217()) {
        // Not waited for: a server in front of a device without lines never answers it.
        Send(telnet::ComPortByte(telnet::comport::kSetControl,
                                 asserted ? telnet::comport::kControlDtrOn : telnet::comport::kControlDtrOff));
    }
    CheckForLoss();
}

void NetworkSerialComm::DeviceSetRts(bool asserted)
{
    if (Rfc2217()) {
        Send(telnet::ComPortByte(telnet::comport::kSetControl,
                                 asserted ? telnet::comport::kControlRtsOn : telnet::comport::kControlRtsOff));
    }
    CheckForLoss();
}

InputLineStates NetworkSerialComm::DeviceLines()
{
    // Pumping first makes the line states current. A closed port reports default-constructed
    // states.
    Pump();
    CheckForLoss();
    return PortOpen() ? m_lines : InputLineStates{};
}

int NetworkSerialComm::DeviceInBufferCount()
{
    Pump();
    const qsizetype waiting = m_input.size();
    CheckForLoss();
    // The count is clamped because qsizetype can exceed int.
    return PortOpen() ? int(qMin<qsizetype>(waiting, INT_MAX)) : 0;
}

QByteArray NetworkSerialComm::DeviceInput()
{
    Pump();
    QByteArray bytes;
    // Hands over every buffered byte and leaves m_input empty.
    bytes.swap(m_input);
    CheckForLoss();
    return bytes;
}

void NetworkSerialComm::DeviceOutput(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // In RFC 2217 mode the data is escaped so that it cannot be read as telnet commands.
    const QByteArray wire = Rfc2217() ? telnet::Escape(bytes) : bytes;
    if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->write(wire) != wire.size()) {
        // The error text is read before CheckLossNow can change the socket.
        const QString reason = m_socket->errorString();
        CheckLossNow();
        throw CommError(CommErrorNumber::DeviceIoError, QStringLiteral("write to %1 failed: %2").arg(m_deviceName, reason));
    }
    m_socket->flush();
}

// Counts both Qt's write buffer and, on Linux, the bytes the system has sent but the server has
// not yet acknowledged.
int NetworkSerialComm::DeviceOutBufferCount()
{
    m_socket->flush();
    qint64 waiting = m_socket->bytesToWrite();
#ifdef Q_OS_LINUX
    // Bytes the system still holds for the server (not yet acknowledged).
    int inSystem = 0;
    if (::ioctl(int(m_socket->socketDescriptor()), SIOCOUTQ, &inSystem) == 0 && inSystem > 0)
        waiting += inSystem;
#endif
    CheckForLoss();
    return PortOpen() ? int(qMin<qint64>(waiting, INT_MAX)) : 0;
}

bool NetworkSerialComm::DeviceGone()
{
    // Bytes that arrived before the close are still taken first.
    return m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() <= 0;
}

// Runs on each timer tick. After probeAfterMs with nothing received, it asks for speed 0 (a
// query), and any arrival ends the probe in Pump. If nothing has arrived by silenceMs since the
// last arrival, the device is lost.
void NetworkSerialComm::Watch()
{
    if (!PortOpen())
        return;
    Pump();
    CheckForLoss();
    // A server that never answered a speed would never answer the probe either, so probing is
    // skipped.
    if (!PortOpen() || !Rfc2217() || m_unanswered[kBaud])
        return;
    if (!m_probing && m_sinceReceived.elapsed() >= m_timing.probeAfterMs) {
        // Asking for the speed in force changes nothing and must be answered.
        m_probing = true;
        m_sinceProbe.start();
        Request(kBaud, telnet::SetBaudrate(0));
        return;
    }
    if (m_probing && m_sinceReceived.elapsed() >= m_timing.silenceMs)
        DeviceLost();
}

} // namespace quillon
