#include "records/RecordQueries.h"

#include "records/RecordColumns.h"
#include "records/RecordSchema.h"

#include <QSqlError>
#include <QSqlQuery>

namespace quillon::records {

namespace {

QString WhereClause(const RecordFilter &filter, QVariantList *binds)
{
    QStringList conditions;
    if (filter.since.isValid()) {
        conditions.append(QStringLiteral("r.started_at >= ?"));
        binds->append(TimeText(filter.since));
    }
    if (filter.until.isValid()) {
        conditions.append(QStringLiteral("r.started_at < ?"));
        binds->append(TimeText(filter.until));
    }
    if (filter.outcome) {
        conditions.append(QStringLiteral("r.outcome = ?"));
        binds->append(OutcomeName(*filter.outcome));
    }
    if (!filter.imei.isEmpty()) {
        conditions.append(QStringLiteral("r.imei = ?"));
        binds->append(filter.imei);
    }
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

bool Exec(QSqlQuery &q, const QString &sql, const QVariantList &binds, QString *error)
{
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    for (const QVariant &b : binds)
        q.addBindValue(b);
    ok = ok && q.exec();
    if (!ok && error)
        *error = q.lastError().text();
    return ok;
}

} // namespace

namespace {
/// The records matching `filter`, by start time in `direction` ("DESC" or empty).
QString SelectSql(const RecordFilter &filter, const QString &direction, QVariantList *binds)
{
    QString sql = QStringLiteral("SELECT %1 FROM runs r LEFT JOIN transcripts t ON t.run_id = r.run_id%2 "
                                 "ORDER BY r.started_at %3, r.run_id")
                      .arg(RecordSelectList(), WhereClause(filter, binds), direction);
    if (filter.limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(filter.limit);
    return sql;
}
} // namespace

QList<RunRecord> ListRecords(const QSqlDatabase &db, const RecordFilter &filter, QString *error)
{
    QList<RunRecord> records;
    QVariantList binds;
    const QString sql = SelectSql(filter, QStringLiteral("DESC"), &binds);
    QSqlQuery q(db);
    if (Exec(q, sql, binds, error))
        while (q.next())
            records.append(RecordFromRow(q));
    return records;
}

std::optional<RunRecord> FindRecord(const QSqlDatabase &db, const QString &runIdOrPrefix, QString *error)
{
    QString prefix = runIdOrPrefix.trimmed().toLower();
    prefix.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    QSqlQuery q(db);
    // A prefix is matched by range rather than LIKE, so '_' and '%' mean nothing special.
    if (prefix.isEmpty()
        || !Exec(q,
                 QStringLiteral("SELECT %1 FROM runs r LEFT JOIN transcripts t ON t.run_id = r.run_id "
                                "WHERE r.run_id >= ? AND r.run_id < ? ORDER BY r.run_id LIMIT 2")
                     .arg(RecordSelectList()),
                 {prefix, prefix + QChar(0xffff)}, error)) {
        if (error && error->isEmpty())
            *error = QStringLiteral("no run id given");
        return std::nullopt;
    }
    if (!q.next()) {
        if (error)
            *error = QStringLiteral("no run %1").arg(runIdOrPrefix);
        return std::nullopt;
    }
    const RunRecord first = RecordFromRow(q);
    if (RunIdText(first.runId) != prefix && q.next()) {
        if (error)
            *error = QStringLiteral("%1 names more than one run; give more of the run id").arg(runIdOrPrefix);
        return std::nullopt;
    }
    return first;
}

bool ForEachRecord(const QSqlDatabase &db, const RecordFilter &filter,
                   const std::function<void(const RunRecord &)> &each, QString *error)
{
    QVariantList binds;
    const QString sql = SelectSql(filter, QString(), &binds);
    QSqlQuery q(db);
    if (!Exec(q, sql, binds, error))
        return false;
    while (q.next())
        each(RecordFromRow(q));
    return true;
}

std::optional<Summary> SummarizeRecords(const QSqlDatabase &db, const RecordFilter &filter, QString *error)
{
    QVariantList binds;
    const QString where = WhereClause(filter, &binds);
    auto andWhere = [&](const QString &condition) {
        return where.isEmpty() ? QStringLiteral(" WHERE ") + condition : where + QStringLiteral(" AND ") + condition;
    };
    Summary s;
    QSqlQuery q(db);

    if (!Exec(q, QStringLiteral("SELECT r.outcome, COUNT(*), SUM(CASE WHEN r.imei = '' THEN 1 ELSE 0 END) "
                                "FROM runs r%1 GROUP BY r.outcome").arg(where),
              binds, error))
        return std::nullopt;
    while (q.next()) {
        Outcome outcome = Outcome::CutShort;
        OutcomeFromName(q.value(0).toString(), &outcome);
        const qint64 n = q.value(1).toLongLong();
        s.runs += n;
        s.withoutImei += q.value(2).toLongLong();
        (outcome == Outcome::Passed ? s.passed : outcome == Outcome::Failed ? s.failed : s.cutShort) += n;
    }

    if (!Exec(q, QStringLiteral("SELECT COUNT(DISTINCT r.imei) FROM runs r%1").arg(andWhere(QStringLiteral("r.imei <> ''"))),
              binds, error) || !q.next())
        return std::nullopt;
    s.units = q.value(0).toLongLong();
    if (!Exec(q, QStringLiteral("SELECT COUNT(DISTINCT r.imei) FROM runs r%1")
                     .arg(andWhere(QStringLiteral("r.imei <> '' AND r.outcome = 'pass'"))),
              binds, error) || !q.next())
        return std::nullopt;
    s.unitsPassed = q.value(0).toLongLong();

    if (!Exec(q, QStringLiteral("SELECT r.outcome, r.diagnosis, COUNT(*) AS n FROM runs r%1 "
                                "GROUP BY r.outcome, r.diagnosis ORDER BY n DESC, r.diagnosis")
                     .arg(andWhere(QStringLiteral("r.outcome <> 'pass'"))),
              binds, error))
        return std::nullopt;
    while (q.next())
        (q.value(0).toString() == QLatin1String("fail") ? s.failures : s.cuts)
            .append({q.value(1).toString(), q.value(2).toLongLong()});

    if (!Exec(q, QStringLiteral("SELECT r.imei, COUNT(*) AS n, SUM(CASE WHEN r.outcome = 'pass' THEN 1 ELSE 0 END), "
                                "MAX(r.started_at || ' ' || r.outcome) FROM runs r%1 "
                                "GROUP BY r.imei HAVING COUNT(*) > 1 ORDER BY n DESC, r.imei")
                     .arg(andWhere(QStringLiteral("r.imei <> ''"))),
              binds, error))
        return std::nullopt;
    while (q.next())
        s.repeated.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                           q.value(3).toString().section(QLatin1Char(' '), 1)});
    return s;
}

} // namespace quillon::records
