/*
 * Answers read queries over runs and their measurements without changing the database. Each call
 * reads the stored schema version, builds one WHERE clause from the RecordFilter with positional
 * binds, and runs prepared forward-only selects. ListRecords and FindRecord read runs and then
 * load measurements by run id in one more select. ForEachRecord walks runs oldest first and merges
 * measurements from a MeasurementStream in the same order. SummarizeRecords runs several aggregate
 * selects that share one bind list, then the per-plan yield and measurement figures.
 */
#include "records/RecordQueries.h"

#include "records/RecordColumns.h"
#include "records/RecordMeasurements.h"
#include "records/RecordSchema.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace quillon::records {

namespace {

// Plans and measurements came with schema 2; an older database (open read-only, not migrated)
// has neither, and every run in it followed the built-in sequence.
constexpr int kPlansSince = 2;

// Conditions and binds are appended pairwise, so the n-th '?' always meets the n-th bind. Before
// schema 2 the plan condition becomes "'' = ?": a filter for "" (the built-in sequence) matches
// every run, any other name matches none, and the bind count stays the same.
QString WhereClause(const RecordFilter &filter, QVariantList *binds, int version)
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
    if (filter.plan) {
        conditions.append(version >= kPlansSince ? QStringLiteral("r.plan_name = ?") : QStringLiteral("'' = ?"));
        binds->append(*filter.plan);
    }
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

// Binds are added even when prepare fails; exec is then skipped and the driver's error text goes
// to `error`, which may be null. Forward-only spares the driver from caching rows for scrolling
// back.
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
QString SelectSql(const RecordFilter &filter, const QString &direction, QVariantList *binds, int version)
{
    // Without transcripts the walk never touches their table (kilobytes a run).
    QString select = RecordSelectList(version);
    // The select list names t.transcript, and the LEFT JOIN is left out below, so the column must
    // become a constant or the statement would name a table it doesn't read.
    if (!filter.transcripts)
        select.replace(QStringLiteral("t.transcript"), QStringLiteral("''"));
    // run_id breaks ties in start time and always sorts ascending, so equal start times come in a
    // fixed order; with an empty direction this is the (start time, run id) order
    // MeasurementStream reads in.
    QString sql = QStringLiteral("SELECT %1 FROM runs r%2%3 ORDER BY r.started_at %4, r.run_id")
                      .arg(select,
                           filter.transcripts ? QStringLiteral(" LEFT JOIN transcripts t ON t.run_id = r.run_id") : QString(),
                           WhereClause(filter, binds, version), direction);
    // A limit of 0 or below adds no LIMIT, so every match is returned.
    if (filter.limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(filter.limit);
    return sql;
}
} // namespace

QList<RunRecord> ListRecords(const QSqlDatabase &db, const RecordFilter &filter, QString *error)
{
    QList<RunRecord> records;
    QVariantList binds;
    const int version = StoredVersion(db);
    const QString sql = SelectSql(filter, QStringLiteral("DESC"), &binds, version);
    QSqlQuery q(db);
    if (!Exec(q, sql, binds, error))
        return {};
    while (q.next())
        records.append(RecordFromRow(q));
    // Measurements are filled after every run is read; a database older than schema 2 has no
    // measurements table, so none are sought.
    if (version >= kPlansSince && !LoadMeasurements(db, records, error))
        return {};
    return records;
}

std::optional<RunRecord> FindRecord(const QSqlDatabase &db, const QString &runIdOrPrefix, QString *error)
{
    // The id is compared trimmed, lower-cased and without braces, so "{3F0A…}" and "3f0a…" name
    // the same run.
    QString prefix = runIdOrPrefix.trimmed().toLower();
    prefix.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    QSqlQuery q(db);
    const int version = StoredVersion(db);
    // A prefix is matched by range rather than LIKE, so '_' and '%' mean nothing special.
    if (prefix.isEmpty()
        || !Exec(q,
                 QStringLiteral("SELECT %1 FROM runs r LEFT JOIN transcripts t ON t.run_id = r.run_id "
                                "WHERE r.run_id >= ? AND r.run_id < ? ORDER BY r.run_id LIMIT 2")
                     .arg(RecordSelectList(version)),
                 {prefix, prefix + QChar(0xffff)}, error)) {
        // An empty prefix skips Exec, so the error is still empty and gets this text; a failed
        // select keeps the driver's text.
        if (error && error->isEmpty())
            *error = QStringLiteral("no run id given");
        return std::nullopt;
    }
    if (!q.next()) {
        if (error)
            *error = QStringLiteral("no run %1").arg(runIdOrPrefix);
        return std::nullopt;
    }
    // A one-element list, so LoadMeasurements can fill it as it fills ListRecords' list.
    QList<RunRecord> found {RecordFromRow(q)};
    // Rows come in run_id order, so an id equal to the prefix sorts before the longer ids that
    // start with it and is taken even when they exist. Otherwise a second row means the prefix is
    // ambiguous: "3f" against "3f0a…" and "3f9c…" fails here.
    if (RunIdText(found[0].runId) != prefix && q.next()) {
        if (error)
            *error = QStringLiteral("%1 names more than one run; give more of the run id").arg(runIdOrPrefix);
        return std::nullopt;
    }
    if (version >= kPlansSince && !LoadMeasurements(db, found, error))
        return std::nullopt;
    return found[0];
}

bool ForEachRecord(const QSqlDatabase &db, const RecordFilter &filter,
                   const std::function<void(const RunRecord &)> &each, QString *error)
{
    QVariantList binds;
    const int version = StoredVersion(db);
    // An empty direction orders oldest first, the order the stream's rows must match for Fill to
    // merge them.
    const QString sql = SelectSql(filter, QString(), &binds, version);
    QSqlQuery q(db);
    if (!Exec(q, sql, binds, error))
        return false;
    std::optional<MeasurementStream> measurements;
    if (version >= kPlansSince) {
        // The stream gets its own bind list, built by a second WhereClause call over the same
        // filter, so its conditions and binds line up as the runs select's do.
        QVariantList streamBinds;
        const QString where = WhereClause(filter, &streamBinds, version);
        measurements.emplace(db, version, filter, where, streamBinds);
        // A stream that cannot start aborts the walk before `each` is called for any record.
        if (!measurements->Ok()) {
            if (error)
                *error = measurements->Error();
            return false;
        }
    }
    while (q.next()) {
        RunRecord record = RecordFromRow(q);
        if (measurements)
            measurements->Fill(record);
        each(record);
    }
    return true;
}

namespace {

// The yield by plan and the figures of every measurement, into `s`.
bool SummarizePlans(QSqlQuery &q, const QString &where, const QVariantList &binds, int version, Summary *s,
                    QString *error)
{
    // Before schema 2 every run groups under plan "" and version "", the built-in sequence.
    const QString plan = version >= kPlansSince ? QStringLiteral("r.plan_name, r.plan_version")
                                                : QStringLiteral("'', ''");
    if (!Exec(q, QStringLiteral("SELECT %1, r.outcome, COUNT(*) FROM runs r%2 GROUP BY %1, r.outcome").arg(plan, where),
              binds, error))
        return false;
    while (q.next()) {
        const QString name = q.value(0).toString();
        const QString planVersion = q.value(1).toString();
        auto found = std::find_if(s->plans.begin(), s->plans.end(), [&](const Summary::PlanYield &y) {
            return y.plan == name && y.version == planVersion;
        });
        if (found == s->plans.end())
            found = s->plans.insert(s->plans.end(), Summary::PlanYield {name, planVersion});
        // The outcome starts as CutShort, so a row whose outcome name OutcomeFromName does not set
        // counts as cut short.
        Outcome outcome = Outcome::CutShort;
        OutcomeFromName(q.value(2).toString(), &outcome);
        const qint64 n = q.value(3).toLongLong();
        found->runs += n;
        (outcome == Outcome::Passed ? found->passed : outcome == Outcome::Failed ? found->failed : found->cutShort) += n;
    }
    std::sort(s->plans.begin(), s->plans.end(), [](const Summary::PlanYield &a, const Summary::PlanYield &b) {
        return std::pair(a.plan, a.version) < std::pair(b.plan, b.version);
    });
    // Without the measurements table there are no figures to gather; the plan yields alone are
    // returned.
    if (version < kPlansSince)
        return true;

    // One pass over the rows; the median wants every number of a measurement at hand.
    struct Figures {
        Summary::MeasurementFigures figures;
        int ordinal = 0; // the first place the plan reads it, for the order
        QList<double> numbers;
    };
    // Maps (plan name, measurement name) to its place in `all`; units come from the first row seen
    // for that pair.
    QHash<QPair<QString, QString>, qsizetype> index;
    QList<Figures> all;
    // Figures only of quantities (units or a numeric limit): an IMEI or a status code that reads
    // as a number has no meaningful median.
    if (!Exec(q, QStringLiteral("SELECT r.plan_name, m.name, m.units, m.number, m.verdict, m.ordinal, "
                                "CASE WHEN m.units <> '' OR m.low IS NOT NULL OR m.high IS NOT NULL THEN 1 ELSE 0 END "
                                "FROM %1")
                     .arg(RunsThenMeasurements(where)),
              binds, error))
        return false;
    // Rows are read once; each pair's n counts every row, while `numbers` keeps only the non-null
    // numbers of quantities (column 6 is 1).
    while (q.next()) {
        const QPair<QString, QString> key {q.value(0).toString(), q.value(1).toString()};
        auto found = index.constFind(key);
        if (found == index.constEnd()) {
            found = index.insert(key, all.size());
            all.append(Figures {});
            all.back().figures.plan = key.first;
            all.back().figures.name = key.second;
            all.back().figures.units = q.value(2).toString();
            all.back().ordinal = q.value(5).toInt();
        }
        Figures &f = all[*found];
        ++f.figures.n;
        // The lowest ordinal any run gave this measurement decides its place in the plan's order.
        f.ordinal = qMin(f.ordinal, q.value(5).toInt());
        if (!q.value(3).isNull() && q.value(6).toInt() == 1)
            f.numbers.append(q.value(3).toDouble());
        const QString verdict = q.value(4).toString();
        // The comparison adds 1 for a match and 0 otherwise.
        f.figures.marginal += verdict == QLatin1String("marginal");
        f.figures.failed += verdict == QLatin1String("fail");
    }
    std::sort(all.begin(), all.end(), [](const Figures &a, const Figures &b) {
        return std::tuple(a.figures.plan, a.ordinal, a.figures.name) < std::tuple(b.figures.plan, b.ordinal, b.figures.name);
    });
    for (Figures &f : all) {
        QList<double> &v = f.numbers;
        f.figures.numbers = v.size();
        if (!v.isEmpty()) {
            // nth_element puts the mid-th smallest at v[mid] with every smaller value before it.
            // For {4,1,3,2}: mid is 2, v[2] is 3, the largest of the first two is 2, so the median
            // is 2.5; for {5,1,3}: mid is 1 and the median is 3.
            const qsizetype mid = v.size() / 2;
            std::nth_element(v.begin(), v.begin() + mid, v.end());
            f.figures.median = v[mid];
            if (v.size() % 2 == 0)
                f.figures.median = (*std::max_element(v.begin(), v.begin() + mid) + v[mid]) / 2;
            const auto [low, high] = std::minmax_element(v.begin(), v.end());
            f.figures.min = *low;
            f.figures.max = *high;
        }
        s->measurements.append(f.figures);
    }
    return true;
}

} // namespace

std::optional<Summary> SummarizeRecords(const QSqlDatabase &db, const RecordFilter &filter, QString *error)
{
    QVariantList binds;
    const int version = StoredVersion(db);
    const QString where = WhereClause(filter, &binds, version);
    // Added conditions hold literals, not '?', so the one `binds` list fits every select below.
    auto andWhere = [&](const QString &condition) {
        return where.isEmpty() ? QStringLiteral(" WHERE ") + condition : where + QStringLiteral(" AND ") + condition;
    };
    Summary s;
    QSqlQuery q(db);

    // One row per outcome; the SUM counts that outcome's runs with an empty IMEI, added into
    // withoutImei.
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

    // A select that runs but returns no row also fails the summary, through the !q.next() check.
    if (!Exec(q, QStringLiteral("SELECT COUNT(DISTINCT r.imei) FROM runs r%1").arg(andWhere(QStringLiteral("r.imei <> ''"))),
              binds, error) || !q.next())
        return std::nullopt;
    s.units = q.value(0).toLongLong();
    if (!Exec(q, QStringLiteral("SELECT COUNT(DISTINCT r.imei) FROM runs r%1")
                     .arg(andWhere(QStringLiteral("r.imei <> '' AND r.outcome = 'pass'"))),
              binds, error) || !q.next())
        return std::nullopt;
    s.unitsPassed = q.value(0).toLongLong();

    // Only failed and cut-short runs, most frequent diagnosis first, ties by diagnosis text; any
    // outcome other than "fail" goes to cuts.
    if (!Exec(q, QStringLiteral("SELECT r.outcome, r.diagnosis, COUNT(*) AS n FROM runs r%1 "
                                "GROUP BY r.outcome, r.diagnosis ORDER BY n DESC, r.diagnosis")
                     .arg(andWhere(QStringLiteral("r.outcome <> 'pass'"))),
              binds, error))
        return std::nullopt;
    while (q.next())
        (q.value(0).toString() == QLatin1String("fail") ? s.failures : s.cuts)
            .append({q.value(1).toString(), q.value(2).toLongLong()});

    // For IMEIs with more than one run, MAX over "start time + space + outcome" picks the row with
    // the greatest start time text, and section(' ', 1) takes the outcome from it.
    if (!Exec(q, QStringLiteral("SELECT r.imei, COUNT(*) AS n, SUM(CASE WHEN r.outcome = 'pass' THEN 1 ELSE 0 END), "
                                "MAX(r.started_at || ' ' || r.outcome) FROM runs r%1 "
                                "GROUP BY r.imei HAVING COUNT(*) > 1 ORDER BY n DESC, r.imei")
                     .arg(andWhere(QStringLiteral("r.imei <> ''"))),
              binds, error))
        return std::nullopt;
    while (q.next())
        s.repeated.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                           q.value(3).toString().section(QLatin1Char(' '), 1)});
    // The plan figures reuse the same query object and the filter's WHERE and binds.
    if (!SummarizePlans(q, where, binds, version, &s, error))
        return std::nullopt;
    return s;
}

} // namespace quillon::records
