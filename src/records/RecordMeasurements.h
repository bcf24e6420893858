#pragma once
// A record's measurements in the database: one row per measurement in `measurements`, keyed by
// (run_id, ordinal), written in the run's transaction and read back beside the run. The same
// statements serve SQLite and PostgreSQL.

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

/// The measurements of a walk over runs, read by a second select in the walk's own order, so a
/// walk over every record costs two scans rather than one lookup per run.
class MeasurementStream {
public:
    /// `where`: the walk's " WHERE …" over runs r (or empty), with its `binds`; `order`: its
    /// ORDER BY keys over r, which must name every run apart (end with r.run_id).
    MeasurementStream(const QSqlDatabase &db, const QString &where, const QString &order,
                      const QVariantList &binds);
    bool Ok() const { return m_ok; }
    QString Error() const { return m_error; }
    /// Appends to `record` its measurements: the rows at the stream's head with its run id.
    void Fill(RunRecord &record);

private:
    void Next();

    QSqlQuery m_query;
    bool m_ok = false;
    bool m_has = false;
    QString m_error;
};

} // namespace quillon::records
