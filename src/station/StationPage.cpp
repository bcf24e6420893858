#include "station/StationPage.h"

#include "station/StationServer.h"

#include <QRegularExpression>

namespace quillon::station {

StationPage::StationPage(QObject *parent) : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("station page"));
    m_server = new StationServer(kClientBacklog, kCoalesceMs, kLastRuns);
    m_server->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_server, &QObject::deleteLater);
    m_thread.start(QThread::LowPriority);
}

StationPage::~StationPage()
{
    m_thread.quit();
    m_thread.wait();
}

quint16 StationPage::Listen(const QHostAddress &address, quint16 port, QString *error)
{
    quint16 listening = 0;
    QString problem;
    QMetaObject::invokeMethod(m_server, [&] { listening = m_server->Listen(address, port, &problem); },
                              Qt::BlockingQueuedConnection);
    if (error)
        *error = problem;
    return listening;
}

int StationPage::ClientCount() const { return m_server->clients.loadRelaxed(); }

int StationPage::DroppedCount() const { return m_server->dropped.loadRelaxed(); }

void StationPage::PortChanged(int index, const PortView &view)
{
    QMetaObject::invokeMethod(m_server, [server = m_server, index, view] { server->SetPort(index, view); },
                              Qt::QueuedConnection);
}

void StationPage::RunEnded(const RunView &run)
{
    QMetaObject::invokeMethod(m_server, [server = m_server, run] { server->AddRun(run); }, Qt::QueuedConnection);
}

bool ParseServeAddress(const QString &text, QHostAddress *address, quint16 *port, QString *error)
{
    static const QRegularExpression form(QStringLiteral("^(?:(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]]+):)?(\\d{1,5})$"));
    const QRegularExpressionMatch m = form.match(text);
    bool ok = m.hasMatch();
    const uint number = ok ? m.captured(2).toUInt() : 0;
    ok = ok && number <= 65535;
    QString host = ok ? m.captured(1) : QString();
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    QHostAddress parsed(QHostAddress::LocalHost);
    if (ok && !host.isEmpty()) {
        if (host == QLatin1String("localhost"))
            parsed = QHostAddress(QHostAddress::LocalHost);
        else
            ok = parsed.setAddress(host);
    }
    if (!ok) {
        if (error)
            *error = QStringLiteral("--serve takes [ADDRESS:]PORT (an IP address, or [IPv6]), not \"%1\"").arg(text);
        return false;
    }
    *address = parsed;
    *port = quint16(number);
    return true;
}

} // namespace quillon::station
