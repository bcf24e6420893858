#include "station/StationServer.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QWebSocket>

#include <algorithm>

namespace quillon::station {

namespace {

struct PageFile {
    const char *path;
    const char *resource;
    const char *mime;
};

constexpr PageFile kFiles[] = {
    {"/", ":/station/page/index.html", "text/html; charset=utf-8"},
    {"/station.js", ":/station/page/station.js", "text/javascript; charset=utf-8"},
    {"/station.css", ":/station/page/station.css", "text/css; charset=utf-8"},
};

QByteArray Resource(const char *path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

StationServer::StationServer(qint64 clientBacklog, int coalesceMs, int lastRuns)
    : m_clientBacklog(clientBacklog), m_lastRuns(lastRuns), m_flush(new QTimer(this))
{
    m_flush->setSingleShot(true);
    m_flush->setInterval(coalesceMs);
    connect(m_flush, &QTimer::timeout, this, &StationServer::Flush);
}

StationServer::~StationServer()
{
    for (auto &socket : m_sockets)
        socket->disconnect(this);
    m_sockets.clear();
}

quint16 StationServer::Listen(const QHostAddress &address, quint16 port, QString *error)
{
    m_http = std::make_unique<QHttpServer>();
    for (const PageFile &file : kFiles) {
        const QByteArray body = Resource(file.resource);
        const QByteArray mime = file.mime;
        m_http->route(QString::fromLatin1(file.path), QHttpServerRequest::Method::Get | QHttpServerRequest::Method::Head, [body, mime] {
            QHttpServerResponse response(mime, body);
            // Nothing but this server's own files and its WebSocket, ever.
            response.setHeader("Content-Security-Policy",
                               "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                               "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
            response.setHeader("X-Content-Type-Options", "nosniff");
            response.setHeader("Cache-Control", "no-store");
            return response;
        });
    }
    // Qt 6.4 hands a WebSocket upgrade over only when a route takes the request and writes
    // nothing: this one stays silent for an upgrade and answers 404 to anything else.
    m_http->route(QStringLiteral("/live"), QHttpServerRequest::Method::Get,
                  [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        if (request.value(QByteArrayLiteral("upgrade")).compare("websocket", Qt::CaseInsensitive) != 0)
            responder.write(QHttpServerResponder::StatusCode::NotFound);
    });
    connect(m_http.get(), &QHttpServer::newWebSocketConnection, this, &StationServer::Accept);
    const quint16 listening = m_http->listen(address, port);
    if (listening == 0 && error)
        *error = QStringLiteral("cannot listen on %1 port %2").arg(address.toString()).arg(port);
    return listening;
}

void StationServer::Accept()
{
    while (m_http->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = m_http->nextPendingWebSocketConnection();
        if (!socket)
            continue;
        // The page never sends anything that matters; a client that does gets small frames only.
        socket->setMaxAllowedIncomingFrameSize(1024);
        socket->setMaxAllowedIncomingMessageSize(1024);
        QWebSocket *raw = socket.get();
        connect(raw, &QWebSocket::disconnected, this, [this, raw] { Drop(raw); });
        m_sockets.push_back(std::move(socket));
        clients.storeRelaxed(int(m_sockets.size()));
        // The current state at once, whatever changes next.
        if (m_portsDirty || m_runsDirty)
            Flush();
        else {
            Send(raw, m_portsMessage);
            Send(raw, m_runsMessage);
        }
    }
}

void StationServer::SetPort(int index, const PortView &view)
{
    if (index < 0 || index > 1000)
        return;
    while (m_ports.size() <= index)
        m_ports.append(PortView{});
    m_ports[index] = view;
    m_portsDirty = true;
    if (!m_flush->isActive())
        m_flush->start();
}

void StationServer::AddRun(const RunView &run)
{
    ++m_counts.tested;
    if (run.outcome == QLatin1String("pass"))
        ++m_counts.passed;
    else if (run.outcome == QLatin1String("fail"))
        ++m_counts.failed;
    else
        ++m_counts.cut;
    m_runs.prepend(run);
    while (m_runs.size() > m_lastRuns)
        m_runs.removeLast();
    m_runsDirty = m_portsDirty = true;
    if (!m_flush->isActive())
        m_flush->start();
}

void StationServer::Flush()
{
    m_flush->stop();
    QList<QByteArray> out;
    if (m_portsDirty) {
        m_portsMessage = PortsMessage(m_ports, m_counts, m_since);
        m_portsDirty = false;
        out.append(m_portsMessage);
    }
    if (m_runsDirty) {
        m_runsMessage = RunsMessage(m_runs);
        m_runsDirty = false;
        out.append(m_runsMessage);
    }
    // Copy: Send may drop a socket.
    QList<QWebSocket *> targets;
    for (auto &socket : m_sockets)
        targets.append(socket.get());
    for (QWebSocket *socket : targets)
        for (const QByteArray &message : out)
            Send(socket, message);
}

void StationServer::Send(QWebSocket *socket, const QByteArray &message)
{
    const bool present = std::any_of(m_sockets.begin(), m_sockets.end(), [socket](const auto &s) { return s.get() == socket; });
    if (!present)
        return;
    if (socket->bytesToWrite() > m_clientBacklog) {
        Drop(socket);
        return;
    }
    socket->sendTextMessage(QString::fromUtf8(message));
}

void StationServer::Drop(QWebSocket *socket)
{
    const auto it = std::find_if(m_sockets.begin(), m_sockets.end(), [socket](const auto &s) { return s.get() == socket; });
    if (it == m_sockets.end())
        return;
    std::unique_ptr<QWebSocket> owned = std::move(*it);
    m_sockets.erase(it);
    clients.storeRelaxed(int(m_sockets.size()));
    if (owned->state() != QAbstractSocket::UnconnectedState) {
        dropped.fetchAndAddRelaxed(1);
        owned->disconnect(this);
        owned->abort();
    }
    owned.release()->deleteLater();
}

} // namespace quillon::station
