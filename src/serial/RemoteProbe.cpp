#include "serial/RemoteProbe.h"

#include "serial/PortMap.h"
#include "serial/SerialComm.h"

#include <QTcpSocket>

namespace quillon {

RemoteProbe::RemoteProbe(QObject *parent) : QObject(parent), m_socket(new QTcpSocket(this))
{
    m_bound.setSingleShot(true);
    connect(m_socket, &QAbstractSocket::connected, this, [this] {
        // A raw TCP server says nothing first; an RFC 2217 server (ser2net) opens the
        // negotiation at once. One that accepts and stays silent would make every reopen wait
        // out the open's bound with the window's input held back: it does not count.
        if (!m_expectGreeting)
            Finish(0);
    });
    connect(m_socket, &QIODevice::readyRead, this, [this] {
        // A busy ser2net greets too, then says "Port already in use" and closes: the greeting
        // counts once the connection has outlived that.
        if (m_bound.isActive() && !m_greeted) {
            m_greeted = true;
            m_bound.start(kBusyCheckMs);
        }
    });
    // Closed by the server before the attempt is decided (the error is raised while the socket
    // still counts as connected, so the close itself tells).
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
        if (m_bound.isActive())
            Finish(CommErrorNumber::PortBusy);
    });
    connect(&m_bound, &QTimer::timeout, this, [this] { Finish(m_greeted ? 0 : CommErrorNumber::RemoteTimedOut); });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (!m_bound.isActive() || m_socket->state() == QAbstractSocket::ConnectedState)
            return;
        const QAbstractSocket::SocketError error = m_socket->error();
        Finish(error == QAbstractSocket::ConnectionRefusedError ? CommErrorNumber::RemoteRefused
               : error == QAbstractSocket::HostNotFoundError    ? CommErrorNumber::RemoteHostUnknown
               : error == QAbstractSocket::RemoteHostClosedError ? CommErrorNumber::PortBusy
                                                                 : CommErrorNumber::RemoteTimedOut);
    });
}

void RemoteProbe::Finish(int failure)
{
    m_bound.stop();
    m_answered = failure == 0;
    m_failure = failure;
    // Dropped at once: a server that serves one client at a time is free again for the open.
    m_socket->abort();
    Q_EMIT Finished(m_answered);
}

RemoteProbe::~RemoteProbe()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

void RemoteProbe::Start(const QString &target)
{
    // The same target asked again while an attempt runs (a poll faster than a slow server):
    // that attempt is left to end, so the answer always comes from a finished one.
    if (m_bound.isActive() && target == m_target)
        return;
    m_bound.stop();
    m_socket->abort();
    m_target = target;
    RemoteTarget parsed;
    if (!ParseRemoteTarget(target, &parsed)) {
        m_answered = false;
        m_failure = CommErrorNumber::PortAbsent;
        return;
    }
    m_expectGreeting = parsed.protocol == RemoteTarget::Protocol::Rfc2217;
    m_greeted = false;
    m_bound.start(kAttemptMs);
    m_socket->connectToHost(parsed.host, parsed.port);
}

} // namespace quillon
