#include "records/RecordMeasurements.h"

#include "records/RecordColumns.h"

#include <QHash>
#include <QStringList>

#include <tuple>
#include <QSqlError>

namespace quillon::records {

namespace {

// run_id first, then the fields in Measurement's order; ordinal only orders them.
constexpr const char *kSelectList = "m.run_id, m.name, m.value, m.number, m.units, m.low, m.high, m.marginal, "
                                    "m.limits, m.verdict, m.diagnosis";

// The start time's column in the keyed stream's select (after kSelectList's eleven).
constexpr int kKeyColumn = 11;

// Looked up in batches: far below every database's limit on bound values.
constexpr qsizetype kLoadBatch = 500;

QVariant Number(const std::optional<double> &n)
{
    return n ? QVariant(*n) : QVariant(QMetaType(QMetaType::Double));
}

std::optional<double> NumberFrom(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const double n = v.toDouble(&ok);
    return ok ? std::optional<double>(n) : std::nullopt;
}

QVariant Text(const QString &s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

// The measurement in a row selected by kSelectList (column 0 the run id).
Measurement FromRow(const QSqlQuery &q)
{
    Measurement m;
    m.name = q.value(1).toString();
    m.value = q.value(2).toString();
    m.number = NumberFrom(q.value(3));
    m.units = q.value(4).toString();
    m.low = NumberFrom(q.value(5));
    m.high = NumberFrom(q.value(6));
    m.marginal = q.value(7).toDouble();
    m.limits = q.value(8).toString();
    MeasurementVerdictFromName(q.value(9).toString(), &m.verdict);
    m.diagnosis = q.value(10).toString();
    return m;
}

} // namespace

QString RunsThenMeasurements(const QString &where)
{
    // CROSS JOIN: SQLite walks the runs (by the walk's own index) and seeks each one's
    // measurements, so only ties in the order are sorted; the other way round it sorts every
    // measurement (twice as slow over 100 000 runs). Without ON, as PostgreSQL wants it.
    const QString join = QStringLiteral("runs r CROSS JOIN measurements m WHERE m.run_id = r.run_id");
    return where.isEmpty() ? join : join + QStringLiteral(" AND ") + where.mid(QStringLiteral(" WHERE ").size());
}

QString MeasurementInsertStatement()
{
    return QStringLiteral("INSERT INTO measurements (run_id, ordinal, name, value, number, units, low, high, "
                          "marginal, limits, verdict, diagnosis, started_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                          "ON CONFLICT (run_id, ordinal) DO NOTHING");
}

bool InsertMeasurements(QSqlQuery &insert, const RunRecord &record)
{
    const QString runId = RunIdText(record.runId);
    const QString startedAt = TimeText(record.startedAt);
    for (qsizetype i = 0; i < record.measurements.size(); ++i) {
        const Measurement &m = record.measurements[i];
        for (const QVariant &value :
             {QVariant(runId), QVariant(int(i + 1)), Text(m.name), Text(m.value), Number(m.number), Text(m.units),
              Number(m.low), Number(m.high), QVariant(m.marginal), Text(m.limits),
              QVariant(MeasurementVerdictName(m.verdict)), Text(m.diagnosis), Text(startedAt)})
            insert.addBindValue(value);
        if (!insert.exec())
            return false;
    }
    return true;
}

bool LoadMeasurements(const QSqlDatabase &db, QList<RunRecord> &records, QString *error)
{
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < records.size(); ++i)
        index.insert(RunIdText(records[i].runId), i);
    for (qsizetype start = 0; start < records.size(); start += kLoadBatch) {
        const qsizetype n = qMin(kLoadBatch, records.size() - start);
        QStringList marks(n, QStringLiteral("?"));
        QSqlQuery q(db);
        q.setForwardOnly(true);
        bool ok = q.prepare(QStringLiteral("SELECT %1 FROM measurements m WHERE m.run_id IN (%2) "
                                           "ORDER BY m.run_id, m.ordinal")
                                .arg(QLatin1String(kSelectList), marks.join(QLatin1Char(','))));
        for (qsizetype i = start; i < start + n; ++i)
            q.addBindValue(RunIdText(records[i].runId));
        if (!ok || !q.exec()) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
        while (q.next())
            if (const auto found = index.constFind(q.value(0).toString()); found != index.constEnd())
                records[*found].measurements.append(FromRow(q));
    }
    return true;
}

MeasurementStream::MeasurementStream(const QSqlDatabase &db, int version, const RecordFilter &filter,
                                     const QString &where, const QVariantList &whereBinds)
    : m_query(db)
{
    m_query.setForwardOnly(true);
    m_keyed = version >= kMeasurementsByStartSince;
    QString sql;
    QVariantList binds;
    if (m_keyed) {
        // Only the walk's time range: rows of runs another condition leaves out are passed over
        // in the merge (Fill), which costs less than a lookup of each run.
        QStringList conditions;
        if (filter.since.isValid()) {
            conditions.append(QStringLiteral("m.started_at >= ?"));
            binds.append(TimeText(filter.since));
        }
        if (filter.until.isValid()) {
            conditions.append(QStringLiteral("m.started_at < ?"));
            binds.append(TimeText(filter.until));
        }
        sql = QStringLiteral("SELECT %1, m.started_at FROM measurements m%2 ORDER BY m.started_at, m.run_id, m.ordinal")
                  .arg(QLatin1String(kSelectList),
                       conditions.isEmpty() ? QString()
                                            : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND ")));
    } else {
        // A schema-2 file opened read-only: the runs walked first, each one's rows sought.
        sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY r.started_at, r.run_id, m.ordinal")
                  .arg(QLatin1String(kSelectList), RunsThenMeasurements(where));
        binds = whereBinds;
    }
    m_ok = m_query.prepare(sql);
    for (const QVariant &b : binds)
        m_query.addBindValue(b);
    m_ok = m_ok && m_query.exec();
    if (!m_ok)
        m_error = m_query.lastError().text();
    else
        Next();
}

void MeasurementStream::Next()
{
    m_has = m_query.next();
    if (m_has) {
        m_runId = m_query.value(0).toString();
        if (m_keyed)
            m_startedAt = m_query.value(kKeyColumn).toString();
    }
}

void MeasurementStream::Fill(RunRecord &record)
{
    const QString runId = RunIdText(record.runId);
    if (m_keyed) {
        // Both sides in (start time, run id) order: pass over the rows of runs the walk left out.
        const QString startedAt = TimeText(record.startedAt);
        while (m_has && std::tie(m_startedAt, m_runId) < std::tie(startedAt, runId))
            Next();
        while (m_has && m_runId == runId && m_startedAt == startedAt) {
            record.measurements.append(FromRow(m_query));
            Next();
        }
        return;
    }
    while (m_has && m_runId == runId) {
        record.measurements.append(FromRow(m_query));
        Next();
    }
}

} // namespace quillon::records
