/*
 * Builds the text behind the records tool's measurement output: the wide and long CSV rows for
 * export, the per-run table for show, and the yield and measurement tables for summary.
 * WideMeasurementNames turns a Summary into the list of column names. WideHeader and WideFields
 * must get that same list so that each row's value/verdict pairs sit under the header, with both
 * placing the pairs just before the transcript column. MeasurementTable and PlanSummary lay out
 * their rows through Aligned and pass record texts through the caller's `visible` function.
 * Numbers are written through NumberText.
 */
#include "MeasurementReport.h"

#include "records/RecordCodec.h"

#include <QLocale>
#include <QSet>

namespace quillon::records {

namespace {

// An absent number gives an empty cell, so it can be told apart from a reading of 0.
QString Optional(const std::optional<double> &n) { return n ? NumberText(*n) : QString(); }

// An empty plan name means the built-in sequence. A version is added after one blank only when
// present, e.g. name "rx" with version "2" gives "rx 2".
QString PlanText(const QString &name, const QString &version)
{
    if (name.isEmpty())
        return QStringLiteral("(built-in)");
    return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
}

// Rows as columns padded to their widest cell, two blanks apart; the last column unpadded.
QStringList Aligned(const QList<QStringList> &rows)
{
    // Rows may have different lengths: a column is added when the first row reaches it, and its
    // width is the widest cell among the rows that have it.
    QList<qsizetype> widths;
    for (const QStringList &row : rows)
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = qMax(widths[i], row[i].size());
        }
    QStringList lines;
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        // trimmed() drops the padding left over when the last cells of a row are empty. The
        // two-blank indent is added after trimming, so every line keeps it.
        lines.append(QStringLiteral("  ") + line.trimmed());
    }
    return lines;
}

QString Percent(qint64 part, qint64 whole)
{
    // One decimal place, e.g. part 7 of whole 8 gives "87.5 %". A whole of 0 gives "-" instead of
    // a division by zero.
    return whole == 0 ? QStringLiteral("-") : QStringLiteral("%1 %").arg(100.0 * double(part) / double(whole), 0, 'f', 1);
}

} // namespace

// 'g' with FloatingPointShortest writes the fewest digits that read back as the same double, e.g.
// 0.1 stays "0.1" and does not become a 17-digit expansion.
QString NumberText(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

QStringList WideMeasurementNames(const Summary &summary)
{
    QStringList names;
    // A name measured under several plans gets one column pair. Names keep the order in which they
    // first appear.
    QSet<QString> seen;
    for (const Summary::MeasurementFigures &m : summary.measurements)
        if (!seen.contains(m.name)) {
            seen.insert(m.name);
            names.append(m.name);
        }
    return names;
}

QStringList WideHeader(const QStringList &names)
{
    QStringList header = ColumnNames();
    // The transcript column is taken off and put back last so the measurement pairs go before it.
    // For example, names {"rssi"} give ..., "m.rssi", "m.rssi.verdict", transcript.
    const QString transcript = header.takeLast();
    for (const QString &name : names)
        header << QStringLiteral("m.") + name << QStringLiteral("m.%1.verdict").arg(name);
    return header << transcript;
}

QStringList WideFields(const RunRecord &record, const QStringList &names)
{
    // Fields follow the same splice as WideHeader, so both must get the same `names` for the cells
    // to line up.
    QStringList fields = ToFields(record);
    const QString transcript = fields.takeLast();
    for (const QString &name : names) {
        // A plan that reads a name twice: the first reading stands for the run.
        const auto found = std::find_if(record.measurements.cbegin(), record.measurements.cend(),
                                        [&](const Measurement &m) { return m.name == name; });
        // A run without this measurement still gets two empty cells, so the row keeps the header's
        // column count.
        if (found == record.measurements.cend())
            fields << QString() << QString();
        else
            fields << found->value << MeasurementVerdictName(found->verdict);
    }
    return fields << transcript;
}

QStringList LongHeader()
{
    return {QStringLiteral("run_id"), QStringLiteral("started_at"), QStringLiteral("port_entry"),
            QStringLiteral("imei"), QStringLiteral("outcome"), QStringLiteral("plan_name"),
            QStringLiteral("plan_version"), QStringLiteral("ordinal"), QStringLiteral("name"),
            QStringLiteral("value"), QStringLiteral("number"), QStringLiteral("units"), QStringLiteral("low"),
            QStringLiteral("high"), QStringLiteral("marginal"), QStringLiteral("limits"),
            QStringLiteral("verdict"), QStringLiteral("diagnosis")};
}

QList<QStringList> LongRows(const RunRecord &record)
{
    QList<QStringList> rows;
    // The ordinal is one-based. The run's own columns are repeated on every row, and a run with no
    // measurements adds no rows.
    for (qsizetype i = 0; i < record.measurements.size(); ++i) {
        const Measurement &m = record.measurements[i];
        rows.append({RunIdText(record.runId), TimeText(record.startedAt), record.portEntry, record.imei,
                     OutcomeName(record.outcome), record.planName, record.planVersion, QString::number(i + 1),
                     m.name, m.value, Optional(m.number), m.units, Optional(m.low), Optional(m.high),
                     NumberText(m.marginal), m.limits, MeasurementVerdictName(m.verdict), m.diagnosis});
    }
    return rows;
}

QStringList MeasurementTable(const RunRecord &record, QString (*visible)(QStringView))
{
    if (record.measurements.isEmpty())
        return {QStringLiteral("  none")};
    QList<QStringList> rows {{QStringLiteral("#"), QStringLiteral("NAME"), QStringLiteral("VALUE"),
                              QStringLiteral("LIMITS"), QStringLiteral("VERDICT"), QStringLiteral("DIAGNOSIS")}};
    for (qsizetype i = 0; i < record.measurements.size(); ++i) {
        const Measurement &m = record.measurements[i];
        // "-" for an empty value. Units are added after a blank only when present, e.g. "-95" with
        // "dBm" gives "-95 dBm".
        const QString value = m.value.isEmpty() ? QStringLiteral("-")
                              : m.units.isEmpty() ? m.value
                                                  : m.value + QLatin1Char(' ') + m.units;
        rows.append({QString::number(i + 1), visible(m.name), visible(value),
                     m.limits.isEmpty() ? QStringLiteral("-") : visible(m.limits), MeasurementVerdictName(m.verdict),
                     visible(m.diagnosis)});
    }
    return Aligned(rows);
}

QStringList PlanSummary(const Summary &summary, QString (*visible)(QStringView))
{
    QStringList lines {QStringLiteral("Yield by plan:")};
    if (summary.plans.isEmpty())
        lines << QStringLiteral("  none");
    else {
        QList<QStringList> rows {{QStringLiteral("PLAN"), QStringLiteral("RUNS"), QStringLiteral("PASSED"),
                                  QStringLiteral("FAILED"), QStringLiteral("CUT"), QStringLiteral("YIELD")}};
        for (const Summary::PlanYield &y : summary.plans)
            rows.append({visible(PlanText(y.plan, y.version)), QString::number(y.runs), QString::number(y.passed),
                         QString::number(y.failed), QString::number(y.cutShort), Percent(y.passed, y.runs)});
        lines << Aligned(rows);
    }
    lines << QString() << QStringLiteral("Measurements:");
    if (summary.measurements.isEmpty())
        return lines << QStringLiteral("  none");
    QList<QStringList> rows {{QStringLiteral("PLAN"), QStringLiteral("NAME"), QStringLiteral("N"),
                              QStringLiteral("MIN"), QStringLiteral("MEDIAN"), QStringLiteral("MAX"),
                              QStringLiteral("UNITS"), QStringLiteral("MARGINAL"), QStringLiteral("FAILED")}};
    for (const Summary::MeasurementFigures &m : summary.measurements) {
        // When no reading of the measurement was a number, min, median and max show "-" instead of
        // their stored values.
        const bool numbers = m.numbers > 0;
        rows.append({visible(PlanText(m.plan, {})), visible(m.name), QString::number(m.n),
                     numbers ? NumberText(m.min) : QStringLiteral("-"), numbers ? NumberText(m.median) : QStringLiteral("-"),
                     numbers ? NumberText(m.max) : QStringLiteral("-"), m.units.isEmpty() ? QStringLiteral("-") : visible(m.units),
                     QString::number(m.marginal), QString::number(m.failed)});
    }
    return lines << Aligned(rows);
}

} // namespace quillon::records
