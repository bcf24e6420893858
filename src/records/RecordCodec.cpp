/*
 * Turns a RunRecord into CSV fields, CSV bytes and JSON, and back again, by walking Columns(), so
 * every format lists the same columns in the same order. Text is the common form: ToJson starts
 * from each column's text, and FromJson rebuilds the text fields and hands them to FromFields, so
 * both directions reuse each column's own write and read functions. Measurements travel only in
 * JSON, as an array beside the columns. CsvCell and CsvLine quote cells and, unless Raw is asked
 * for, put an apostrophe before text a spreadsheet would run as a formula.
 */
#include "records/RecordCodec.h"

#include <QJsonArray>
#include <QJsonValue>

namespace quillon::records {

const QStringList &ColumnNames()
{
    // Built once on the first call and kept for the process; every caller gets a reference to the
    // same list.
    static const QStringList names = [] {
        QStringList list;
        for (const Column &column : Columns())
            list.append(QLatin1String(column.name));
        return list;
    }();
    return names;
}

QStringList ToFields(const RunRecord &record)
{
    QStringList fields;
    for (const Column &column : Columns())
        fields.append(column.text(record));
    return fields;
}

std::optional<RunRecord> FromFields(const QStringList &fields, QString *error)
{
    const QList<Column> &columns = Columns();
    QString problem;
    RunRecord record;
    // A count mismatch is reported before any column is read, so no field is ever matched to a
    // column by a shifted position.
    if (fields.size() != columns.size()) {
        problem = QStringLiteral("%1 fields, %2 expected").arg(fields.size()).arg(columns.size());
    } else {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // Every column is still read after a failure, but only the first bad one is named; its
            // text is cut to 40 characters so a long transcript does not flood the message.
            if (!columns[i].read(record, fields[i]) && problem.isEmpty())
                problem = QStringLiteral("column %1: cannot read \"%2\"")
                              .arg(QLatin1String(columns[i].name), fields[i].left(40));
        }
    }
    if (problem.isEmpty())
        return record;
    if (error)
        *error = problem;
    return std::nullopt;
}

namespace {

// An absent number or limit becomes JSON null rather than a missing key, so every object has all
// ten keys.
QJsonValue JsonNumber(const std::optional<double> &n) { return n ? QJsonValue(*n) : QJsonValue(QJsonValue::Null); }

std::optional<double> NumberFromJson(const QJsonValue &v)
{
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

} // namespace

QJsonArray MeasurementsToJson(const QList<Measurement> &measurements)
{
    QJsonArray array;
    for (const Measurement &m : measurements)
        array.append(QJsonObject {{QStringLiteral("name"), m.name},
                                  {QStringLiteral("value"), m.value},
                                  {QStringLiteral("number"), JsonNumber(m.number)},
                                  {QStringLiteral("units"), m.units},
                                  {QStringLiteral("low"), JsonNumber(m.low)},
                                  {QStringLiteral("high"), JsonNumber(m.high)},
                                  {QStringLiteral("marginal"), m.marginal},
                                  {QStringLiteral("limits"), m.limits},
                                  {QStringLiteral("verdict"), MeasurementVerdictName(m.verdict)},
                                  {QStringLiteral("diagnosis"), m.diagnosis}});
    return array;
}

std::optional<QList<Measurement>> MeasurementsFromJson(const QJsonValue &value, QString *error)
{
    auto refuse = [&](const QString &problem) {
        if (error)
            *error = problem;
        return std::nullopt;
    };
    if (!value.isArray())
        return refuse(QStringLiteral("measurements: not an array"));
    QList<Measurement> list;
    // toObject on a non-object gives an empty object, so the fields are read anyway and the item
    // is then refused by the check below; the number shown counts from 1, so the third item fails
    // as "measurement 3".
    for (const QJsonValue &item : value.toArray()) {
        const QJsonObject o = item.toObject();
        Measurement m;
        m.name = o.value(QStringLiteral("name")).toString();
        m.value = o.value(QStringLiteral("value")).toString();
        m.number = NumberFromJson(o.value(QStringLiteral("number")));
        m.units = o.value(QStringLiteral("units")).toString();
        m.low = NumberFromJson(o.value(QStringLiteral("low")));
        m.high = NumberFromJson(o.value(QStringLiteral("high")));
        // marginal is a plain double, so a missing key reads as 0 and is not refused.
        m.marginal = o.value(QStringLiteral("marginal")).toDouble();
        m.limits = o.value(QStringLiteral("limits")).toString();
        m.diagnosis = o.value(QStringLiteral("diagnosis")).toString();
        const QString verdict = o.value(QStringLiteral("verdict")).toString();
        if (!item.isObject() || m.name.isEmpty() || !MeasurementVerdictFromName(verdict, &m.verdict))
            return refuse(QStringLiteral("measurement %1: cannot read \"%2\"").arg(list.size() + 1).arg(m.name.left(40)));
        list.append(m);
    }
    return list;
}

QJsonObject ToJson(const RunRecord &record)
{
    QJsonObject object;
    for (const Column &column : Columns()) {
        const QString text = column.text(record);
        const QString name = QLatin1String(column.name);
        // Integer columns go out as JSON numbers and an unknown USB id as null; a known id stays
        // its four-digit hex text, such as "04d8".
        if (column.type == ColumnType::Integer)
            object.insert(name, text.toLongLong());
        else if (column.type == ColumnType::UsbId && text.isEmpty())
            object.insert(name, QJsonValue::Null);
        else
            object.insert(name, text);
    }
    object.insert(QStringLiteral("measurements"), MeasurementsToJson(record.measurements));
    return object;
}

std::optional<RunRecord> FromJson(const QJsonObject &object, QString *error)
{
    QStringList fields;
    for (const Column &column : Columns()) {
        const QJsonValue value = object.value(QLatin1String(column.name));
        // Numbers are turned back into integer text so the Integer columns read them as FromFields
        // would; anything that is not a string (null, missing) becomes empty text, which a USB id
        // column reads as unknown and run_id refuses.
        if (value.isDouble())
            fields.append(QString::number(qint64(value.toDouble())));
        else
            fields.append(value.toString());
    }
    std::optional<RunRecord> record = FromFields(fields, error);
    // Lines kept aside by a build before measurements carry none.
    const QJsonValue measurements = object.value(QStringLiteral("measurements"));
    // Measurements are read only when the columns were; a bad array overwrites *error with its own
    // problem and drops the whole record.
    if (record && !measurements.isUndefined()) {
        std::optional<QList<Measurement>> read = MeasurementsFromJson(measurements, error);
        if (!read)
            return std::nullopt;
        record->measurements = *read;
    }
    return record;
}

namespace {

// Optional sign, digits with at most one decimal point, optional exponent: what a spreadsheet
// reads as a number and never as a formula.
bool PlainNumber(QStringView text)
{
    // Traces: "-95" and "+3.5" are plain; "-1e" (an exponent without digits) and "=1" are not; in
    // "1.2.3" the second point stops the digit loop and the end check then fails.
    qsizetype i = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    qsizetype digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.' && !point)
            point = true;
        else
            break;
    }
    // A bare sign or point, such as "-" or ".", has no digits, so it counts as a formula start.
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        const qsizetype start = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        if (i == start)
            return false;
    }
    return i == text.size();
}

bool FormulaStart(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    const bool start = first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t'
                       || first == u'\r';
    // A leading sign alone does not make a formula: "-95" stays as it is, while "-A1" gets the
    // apostrophe.
    return start && !PlainNumber(text);
}

} // namespace

QByteArray CsvCell(const QString &text, CsvCells cells)
{
    QByteArray cell = text.toUtf8();
    // The apostrophe goes in before quoting, so "=a,b" first becomes "'=a,b" and is then quoted
    // because of its comma.
    if (cells == CsvCells::Neutralised && FormulaStart(text))
        cell.prepend('\'');
    if (cell.contains(',') || cell.contains('"') || cell.contains('\r') || cell.contains('\n')) {
        // Inner quotes are doubled before the cell is wrapped: a"b becomes "a""b".
        cell.replace("\"", "\"\"");
        return '"' + cell + '"';
    }
    return cell;
}

QByteArray CsvLine(const QStringList &fields, CsvCells cells)
{
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += CsvCell(fields[i], cells);
    }
    // Every line ends with CR LF, the last one a caller writes included.
    return line + "\r\n";
}

} // namespace quillon::records
