#pragma once
// The server half of StationPage, living on the page's thread. Internal to src/station.

#include "station/StationJson.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class QHttpServer;
class QWebSocket;

namespace quillon::station {

class StationServer : public QObject {
    Q_OBJECT
public:
    StationServer(qint64 clientBacklog, int coalesceMs, int lastRuns);
    ~StationServer() override;

    quint16 Listen(const QHostAddress &address, quint16 port, QString *error);
    void SetPort(int index, const PortView &view);
    void AddRun(const RunView &run);

    QAtomicInt clients;
    QAtomicInt dropped;

private:
    void Accept();
    void Flush();
    void Send(QWebSocket *socket, const QByteArray &message);
    void Drop(QWebSocket *socket);

    const qint64 m_clientBacklog;
    const int m_lastRuns;
    std::unique_ptr<QHttpServer> m_http;
    std::vector<std::unique_ptr<QWebSocket>> m_sockets;
    QList<PortView> m_ports;
    QList<RunView> m_runs; // newest first
    StationCounts m_counts;
    QDateTime m_since = QDateTime::currentDateTimeUtc();
    QByteArray m_portsMessage;
    QByteArray m_runsMessage;
    bool m_portsDirty = true;
    bool m_runsDirty = true;
    QTimer *m_flush; // a child, so it moves to the page's thread with the server
};

} // namespace quillon::station
