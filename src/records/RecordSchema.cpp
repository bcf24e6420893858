#include "records/RecordSchema.h"

#include "records/RecordStore.h"

#include <QStringList>

namespace quillon::records {

namespace {

struct Migration {
    int version;
    QList<const char *> statements;
};

// Each step moves a database from version - 1 to version; steps are never edited once released.
// Transcripts sit in a table of their own so scans of runs (summary, list) stay small.
const Migration kMigrations[] = {
    {1,
     {"CREATE TABLE runs ("
      " run_id TEXT PRIMARY KEY,"
      " started_at TEXT NOT NULL,"
      " ended_at TEXT NOT NULL,"
      " duration_ms BIGINT NOT NULL,"
      " bench TEXT NOT NULL,"
      " port_entry TEXT NOT NULL,"
      " device_path TEXT NOT NULL,"
      " usb_vendor_id INTEGER,"
      " usb_product_id INTEGER,"
      " manufacturer TEXT NOT NULL,"
      " serial_number TEXT NOT NULL,"
      " answered_speed INTEGER NOT NULL,"
      " search_attempts INTEGER NOT NULL,"
      " imei TEXT NOT NULL,"
      " imei_check TEXT NOT NULL,"
      " warning TEXT NOT NULL,"
      " identification TEXT NOT NULL,"
      " outcome TEXT NOT NULL,"
      " diagnosis TEXT NOT NULL,"
      " end_step INTEGER NOT NULL)",
      "CREATE TABLE transcripts (run_id TEXT PRIMARY KEY, transcript TEXT NOT NULL)",
      // Local only in use: run ids the central database has not confirmed yet.
      "CREATE TABLE outbox (run_id TEXT PRIMARY KEY)",
      "CREATE INDEX runs_started_at ON runs (started_at)",
      // Covers the summary's per-IMEI counts, so they never read the rows.
      "CREATE INDEX runs_imei ON runs (imei, outcome, started_at)",
      "CREATE INDEX runs_outcome ON runs (outcome, diagnosis)"}},
    // Plans and their measurements. Runs recorded before keep an empty plan name (the built-in
    // sequence, the only one there was) and no measurements.
    {2,
     {"ALTER TABLE runs ADD COLUMN plan_name TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE runs ADD COLUMN plan_version TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE runs ADD COLUMN plan_hash TEXT NOT NULL DEFAULT ''",
      "CREATE TABLE measurements ("
      " run_id TEXT NOT NULL,"
      " ordinal INTEGER NOT NULL,"
      " name TEXT NOT NULL,"
      " value TEXT NOT NULL,"
      " number DOUBLE PRECISION,"
      " units TEXT NOT NULL,"
      " low DOUBLE PRECISION,"
      " high DOUBLE PRECISION,"
      " marginal DOUBLE PRECISION NOT NULL,"
      " limits TEXT NOT NULL,"
      " verdict TEXT NOT NULL,"
      " diagnosis TEXT NOT NULL,"
      " PRIMARY KEY (run_id, ordinal))",
      // The yield by plan.
      "CREATE INDEX runs_plan ON runs (plan_name, plan_version, outcome)"}},
    // Measurements in the walk's own order (start time, run id), so a walk over every record
    // reads them in one index scan beside the runs instead of one lookup per run. The start
    // time is the run's, copied: a run's row never changes once stored.
    {3,
     {"ALTER TABLE measurements ADD COLUMN started_at TEXT NOT NULL DEFAULT ''",
      "UPDATE measurements SET started_at = "
      "COALESCE((SELECT r.started_at FROM runs r WHERE r.run_id = measurements.run_id), '')",
      "CREATE INDEX measurements_started ON measurements (started_at, run_id, ordinal)"}},
};

int ReadVersion(QSqlDatabase &db, bool *ok)
{
    QSqlQuery q(db);
    *ok = q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && q.next();
    return *ok ? q.value(0).toInt() : 0;
}

} // namespace

SchemaCheck Migrate(QSqlDatabase &db, Dialect dialect)
{
    SchemaCheck check;
    bool ok = false;
    check.found = ReadVersion(db, &ok);
    if (ok && check.found == kSchemaVersion) {
        check.ok = true;
        return check;
    }

    QSqlQuery q(db);
    auto run = [&](const QString &sql) {
        if (q.exec(sql))
            return true;
        check.sqlError = q.lastError();
        return false;
    };
    auto fail = [&] {
        q.exec(QStringLiteral("ROLLBACK"));
        return check;
    };
    if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")))
        return check;
    if (dialect == Dialect::Sqlite) {
        if (!run(QStringLiteral("BEGIN IMMEDIATE")))
            return check;
    } else if (!run(QStringLiteral("BEGIN"))
               || !run(QStringLiteral("SELECT pg_advisory_xact_lock(7142013)"))) {
        return fail();
    }
    // Read again under the lock: another bench may have migrated meanwhile.
    check.found = ReadVersion(db, &ok);
    if (!ok) {
        check.sqlError = db.lastError();
        return fail();
    }
    if (check.found > kSchemaVersion) {
        check.newer = true;
        return fail();
    }
    for (const Migration &m : kMigrations) {
        if (m.version <= check.found)
            continue;
        for (const char *statement : m.statements)
            if (!run(QString::fromLatin1(statement)))
                return fail();
    }
    if (!run(QStringLiteral("DELETE FROM schema_version"))
        || !run(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(kSchemaVersion))
        || !run(QStringLiteral("COMMIT")))
        return fail();
    check.ok = true;
    return check;
}

namespace {

// run_id first: the key of both tables.
QList<const Column *> TableColumns(ColumnTable table)
{
    QList<const Column *> list;
    for (const Column &column : Columns())
        if (column.table == table || (list.isEmpty() && QLatin1String(column.name) == QLatin1String("run_id")))
            list.append(&column);
    return list;
}

QString TableName(ColumnTable table)
{
    return table == ColumnTable::Runs ? QStringLiteral("runs") : QStringLiteral("transcripts");
}

} // namespace

QString InsertStatement(ColumnTable table)
{
    QStringList names;
    QStringList marks;
    for (const Column *column : TableColumns(table)) {
        names.append(QLatin1String(column->name));
        marks.append(QStringLiteral("?"));
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (run_id) DO NOTHING")
        .arg(TableName(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

void BindInsert(QSqlQuery &query, ColumnTable table, const RunRecord &record)
{
    for (const Column *column : TableColumns(table))
        query.addBindValue(DatabaseValue(*column, record));
}

int StoredVersion(const QSqlDatabase &db)
{
    QSqlDatabase connection = db;
    bool ok = false;
    const int version = ReadVersion(connection, &ok);
    return ok ? version : 0;
}

QString RecordSelectList(int version)
{
    QStringList names;
    for (const Column &column : Columns()) {
        if (column.since > version)
            names.append(QStringLiteral("''"));
        else
            names.append((column.table == ColumnTable::Runs ? QStringLiteral("r.") : QStringLiteral("t."))
                         + QLatin1String(column.name));
    }
    return names.join(QStringLiteral(", "));
}

QString RecordSelectList() { return RecordSelectList(kSchemaVersion); }

RunRecord RecordFromRow(const QSqlQuery &query)
{
    RunRecord record;
    const QList<Column> &columns = Columns();
    for (qsizetype i = 0; i < columns.size(); ++i)
        ReadDatabaseValue(columns[i], query.value(int(i)), record);
    return record;
}

} // namespace quillon::records
