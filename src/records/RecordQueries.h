#pragma once
// Reading a records database back: lists, one run by its id, every run in turn, the summary.
// Only SELECTs: nothing here changes the database.

#include "records/RunRecord.h"

#include <QList>

#include <functional>
#include <optional>

class QSqlDatabase;

namespace quillon::records {

struct RecordFilter {
    QDateTime since; // started at or after (invalid: no bound)
    QDateTime until; // started before
    std::optional<Outcome> outcome;
    QString imei;
    std::optional<QString> plan; // the plan's name; "" the built-in sequence
    int limit = 0; // 0: all
    bool transcripts = true; // false: records come without their transcript (never read)
};

struct Summary {
    struct Count {
        QString text;
        qint64 runs = 0;
    };
    struct RepeatedImei {
        QString imei;
        qint64 runs = 0;
        qint64 passed = 0;
        QString lastOutcome;
    };
    qint64 runs = 0;
    qint64 passed = 0;
    qint64 failed = 0;
    qint64 cutShort = 0;
    qint64 units = 0;       // distinct IMEIs
    qint64 unitsPassed = 0; // distinct IMEIs with at least one passing run
    qint64 withoutImei = 0; // runs that ended before the IMEI was read
    QList<Count> failures;  // by diagnosis, most frequent first
    QList<Count> cuts;      // cut-short runs by reason
    QList<RepeatedImei> repeated;

    /// The values one measurement of one plan took.
    struct MeasurementFigures {
        QString plan;
        QString name;
        QString units;
        qint64 n = 0;       // runs that have it
        qint64 numbers = 0; // of them a quantity with a number (units or a numeric limit): min,
                            // median and max are over these
        double min = 0;
        double median = 0;  // the middle value; the mean of the two middle ones for an even count
        double max = 0;
        qint64 marginal = 0;
        qint64 failed = 0;
    };
    struct PlanYield {
        QString plan; // "" the built-in sequence
        QString version;
        qint64 runs = 0;
        qint64 passed = 0;
        qint64 failed = 0;
        qint64 cutShort = 0;
    };
    QList<MeasurementFigures> measurements; // by plan, then in the plan's order
    QList<PlanYield> plans;                 // by plan name and version
};

/// Matching records, newest first. On failure: empty, and *error set.
QList<RunRecord> ListRecords(const QSqlDatabase &db, const RecordFilter &filter, QString *error);
/// The run whose id is `runIdOrPrefix` or starts with it; nullopt (and *error) when none or
/// more than one is meant.
std::optional<RunRecord> FindRecord(const QSqlDatabase &db, const QString &runIdOrPrefix, QString *error);
/// Calls `each` for every matching record, oldest first, without holding them all.
bool ForEachRecord(const QSqlDatabase &db, const RecordFilter &filter,
                   const std::function<void(const RunRecord &)> &each, QString *error);
std::optional<Summary> SummarizeRecords(const QSqlDatabase &db, const RecordFilter &filter, QString *error);

} // namespace quillon::records
