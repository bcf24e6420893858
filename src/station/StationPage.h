#pragma once
// The live station page: an HTTP server on a thread of its own that serves the page's files
// (compiled in as resources: nothing is fetched from elsewhere) and pushes the station's state
// to every browser over a WebSocket. Read-only: GET of the page's files and the WebSocket; any
// other request is answered 404 and changes nothing.
//
// The stations' thread only hands over copies of the views (a queued call); the server thread
// encodes each message once per change (at most every kCoalesceMs) and sends it to each client.
// A client whose unsent bytes pass kClientBacklog is dropped: it reconnects and gets the
// current state at once, as every new client does.

#include "station/StationView.h"

#include <QHostAddress>
#include <QObject>
#include <QThread>

namespace quillon::station {

class StationServer;

class StationPage : public QObject, public StationObserver {
    Q_OBJECT
public:
    static constexpr int kCoalesceMs = 200;
    static constexpr qint64 kClientBacklog = 256 * 1024;
    static constexpr int kLastRuns = 20;

    explicit StationPage(QObject *parent = nullptr);
    ~StationPage() override;

    /// Starts listening; the port listened on (useful with port 0), or 0 with *error set.
    quint16 Listen(const QHostAddress &address, quint16 port, QString *error);
    /// The clients connected now (tests, benchmarks).
    int ClientCount() const;
    /// Clients dropped for not reading since start.
    int DroppedCount() const;

    // StationObserver
    void PortChanged(int index, const PortView &view) override;
    void RunEnded(const RunView &run) override;

private:
    QThread m_thread;
    StationServer *m_server = nullptr;
};

/// `[ADDR:]PORT` as --serve takes it: 127.0.0.1 when no address is given; "[::1]:8080" for IPv6.
/// False with *error for anything else.
bool ParseServeAddress(const QString &text, QHostAddress *address, quint16 *port, QString *error);

} // namespace quillon::station
