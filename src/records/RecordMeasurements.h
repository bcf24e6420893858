#pragma once
// A record's measurements in the database: one row per measurement in `measurements`, keyed by
// (run_id, ordinal), written in the run's transaction and read back beside the run. The same
// statements serve SQLite and PostgreSQL.

#include "records/RecordQueries.h"
#include "records/RunRecord.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

namespace quillon::records {

/// "runs r CROSS JOIN measurements m WHERE m.run_id = r.run_id" and the conditions of `where`
/// (" WHERE …" over r, or empty): a run's measurements, the runs walked first.
QString RunsThenMeasurements(const QString &where);

/// "INSERT INTO measurements (...) VALUES (...) ON CONFLICT (run_id, ordinal) DO NOTHING".
QString MeasurementInsertStatement();
/// Runs `insert` (prepared with MeasurementInsertStatement) once per measurement of `record`,
/// ordinals from 1; false at the first statement that fails (its error is on `insert`).
bool InsertMeasurements(QSqlQuery &insert, const RunRecord &record);

/// Fills the measurements of `records` from `db`, looked up by run id. False (and *error) when
/// the select fails.
bool LoadMeasurements(const QSqlDatabase &db, QList<RunRecord> &records, QString *error);

/// Schema version from which measurements carry their run's start time, indexed with the run id.
inline constexpr int kMeasurementsByStartSince = 3;

/// The measurements of a walk over runs in (start time, run id) order, read by a second select
/// in the same order and merged, so a walk over every record costs two scans rather than one
/// lookup per run, and holds one row at a time.
class MeasurementStream {
public:
    /// `version`: the database's schema; `filter`: the walk's; `where` (" WHERE …" over runs r,
    /// or empty) and `binds`: the walk's conditions, for a database older than
    /// kMeasurementsByStartSince, whose rows are sought run by run.
    MeasurementStream(const QSqlDatabase &db, int version, const RecordFilter &filter, const QString &where,
                      const QVariantList &binds);
    bool Ok() const { return m_ok; }
    QString Error() const { return m_error; }
    /// Appends to `record` its measurements. Records must come in the walk's order.
    void Fill(RunRecord &record);

private:
    void Next();

    QSqlQuery m_query;
    bool m_keyed = false; // rows carry the start time: merge by (start time, run id)
    bool m_ok = false;
    bool m_has = false;
    QString m_runId;      // of the row at the head
    QString m_startedAt;
    QString m_error;
};

} // namespace quillon::records
