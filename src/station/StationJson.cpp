#include "station/StationJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillon::station {

namespace {

QString StateName(PortView::State state)
{
    switch (state) {
    case PortView::State::Idle: return QStringLiteral("idle");
    case PortView::State::WaitingDevice: return QStringLiteral("waiting-device");
    case PortView::State::WaitingModule: return QStringLiteral("waiting-module");
    case PortView::State::Searching: return QStringLiteral("searching");
    case PortView::State::Testing: return QStringLiteral("testing");
    case PortView::State::WaitingGone: return QStringLiteral("waiting-gone");
    case PortView::State::Finished: return QStringLiteral("finished");
    }
    return {};
}

QJsonValue Number(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

} // namespace

QString Bounded(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral("…");
}

QByteArray PortsMessage(const QList<PortView> &ports, const StationCounts &counts, const QDateTime &since)
{
    QJsonArray list;
    for (const PortView &p : ports)
        list.append(QJsonObject{
            {QStringLiteral("port"), Bounded(p.port)},
            {QStringLiteral("device"), Bounded(p.device)},
            {QStringLiteral("state"), StateName(p.state)},
            {QStringLiteral("attempt"), p.attempt},
            {QStringLiteral("baud"), p.baud},
            {QStringLiteral("step"), p.step},
            {QStringLiteral("stepCount"), p.stepCount},
            {QStringLiteral("command"), Bounded(p.command)},
            {QStringLiteral("verdict"), p.verdict},
            {QStringLiteral("imei"), Bounded(p.imei)},
            {QStringLiteral("diagnosis"), Bounded(p.diagnosis)},
            {QStringLiteral("elapsedMs"), double(p.elapsedMs)},
            {QStringLiteral("running"), p.running},
            {QStringLiteral("passed"), p.passed},
            {QStringLiteral("failed"), p.failed},
            {QStringLiteral("note"), Bounded(p.note)},
        });
    const QJsonObject message{
        {QStringLiteral("kind"), QStringLiteral("ports")},
        {QStringLiteral("since"), since.toString(Qt::ISODate)},
        {QStringLiteral("tested"), counts.tested},
        {QStringLiteral("passed"), counts.passed},
        {QStringLiteral("failed"), counts.failed},
        {QStringLiteral("cut"), counts.cut},
        {QStringLiteral("ports"), list},
    };
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QByteArray RunsMessage(const QList<RunView> &runs)
{
    QJsonArray list;
    for (const RunView &r : runs) {
        QJsonArray measurements;
        for (const moduletest::MeasurementResult &m : r.measurements)
            measurements.append(QJsonObject{
                {QStringLiteral("name"), Bounded(m.name)},
                {QStringLiteral("value"), Bounded(m.value)},
                {QStringLiteral("number"), Number(m.number)},
                {QStringLiteral("units"), Bounded(m.units)},
                {QStringLiteral("limits"), Bounded(m.limits)},
                {QStringLiteral("verdict"), moduletest::VerdictName(m.verdict)},
            });
        list.append(QJsonObject{
            {QStringLiteral("port"), Bounded(r.port)},
            {QStringLiteral("device"), Bounded(r.device)},
            {QStringLiteral("endedAt"), r.endedAt.toString(Qt::ISODateWithMs)},
            {QStringLiteral("durationMs"), double(r.durationMs)},
            {QStringLiteral("outcome"), r.outcome},
            {QStringLiteral("imei"), Bounded(r.imei)},
            {QStringLiteral("identification"), Bounded(r.identification, kLongTextLimit)},
            {QStringLiteral("diagnosis"), Bounded(r.diagnosis)},
            {QStringLiteral("plan"), Bounded(r.plan)},
            {QStringLiteral("measurements"), measurements},
        });
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("kind"), QStringLiteral("runs")}, {QStringLiteral("runs"), list}})
        .toJson(QJsonDocument::Compact);
}

} // namespace quillon::station
