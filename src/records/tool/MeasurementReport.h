#pragma once
// quillon-records on measurements: the rows of export --csv (a column pair per measurement, or
// --long one row per measurement), the table of show and the figures of summary.

#include "records/RecordQueries.h"

#include <QStringList>

namespace quillon::records {

/// The measurement names of the wide export, in the order summary lists them (by plan, in the
/// plan's order), each once.
QStringList WideMeasurementNames(const Summary &summary);
/// The wide export's header: the run's columns (transcript last), and for each name "m.NAME"
/// (the value as judged) and "m.NAME.verdict" before the transcript.
QStringList WideHeader(const QStringList &names);
QStringList WideFields(const RunRecord &record, const QStringList &names);

/// --long: one row per measurement, with the run it belongs to.
QStringList LongHeader();
QList<QStringList> LongRows(const RunRecord &record);

/// show: a line per measurement (number, name, value with units, limits, verdict, diagnosis);
/// texts as `visible` makes them.
QStringList MeasurementTable(const RunRecord &record, QString (*visible)(QStringView));
/// summary: the yield by plan and n, min, median, max, marginal and failed per measurement.
QStringList PlanSummary(const Summary &summary, QString (*visible)(QStringView));

/// A number as the export writes it: the shortest text that reads back as the same value.
QString NumberText(double value);

} // namespace quillon::records
