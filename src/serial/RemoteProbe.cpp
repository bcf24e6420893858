#include "serial/RemoteProbe.h"

#include "serial/PortMap.h"
#include "serial/SerialComm.h"

#include <QTcpSocket>

namespace quillon {

RemoteProbe::RemoteProbe(QObject *parent) : QObject(parent), m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QAbstractSocket::connected, this, [this] {
        m_answered = true;
        m_failure = 0;
        // Dropped at once: a server that serves one client at a time is free again for the open.
        m_socket->abort();
        Q_EMIT Finished(true);
    });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            return;
        m_answered = false;
        const QAbstractSocket::SocketError error = m_socket->error();
        m_failure = error == QAbstractSocket::ConnectionRefusedError ? CommErrorNumber::RemoteRefused
            : error == QAbstractSocket::HostNotFoundError            ? CommErrorNumber::RemoteHostUnknown
                                                                     : CommErrorNumber::RemoteTimedOut;
        Q_EMIT Finished(false);
    });
}

RemoteProbe::~RemoteProbe()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

void RemoteProbe::Start(const QString &target)
{
    m_socket->abort();
    RemoteTarget parsed;
    if (!ParseRemoteTarget(target, &parsed)) {
        m_answered = false;
        m_failure = CommErrorNumber::PortAbsent;
        return;
    }
    m_socket->connectToHost(parsed.host, parsed.port);
}

} // namespace quillon
