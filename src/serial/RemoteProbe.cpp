#include "serial/RemoteProbe.h"

#include "serial/PortMap.h"

#include <QTcpSocket>

namespace quillon {

RemoteProbe::RemoteProbe(QObject *parent) : QObject(parent), m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QAbstractSocket::connected, this, [this] {
        m_answered = true;
        // Dropped at once: a server that serves one client at a time is free again for the open.
        m_socket->abort();
        Q_EMIT Finished(true);
    });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            return;
        m_answered = false;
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
        return;
    }
    m_socket->connectToHost(parsed.host, parsed.port);
}

} // namespace quillon
