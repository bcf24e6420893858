/*
 * Defines the one column table that database writes and reads, CSV and JSON all walk; each entry
 * carries its name, kind, table and two captureless functions that convert between the RunRecord
 * field and text. The templates build those functions from a pointer to member, so each column
 * names its field once. DatabaseValue and ReadDatabaseValue pass through the same text form, so a
 * value read from the database goes through the same read check as one from a CSV file.
 */
#include "records/RecordColumns.h"

namespace quillon::records {

namespace {

QString UsbIdText(int id)
{
    // An unknown id is negative and gives empty text; otherwise four hex digits with zero fill, so
    // 1240 gives "04d8".
    return id < 0 ? QString() : QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

bool UsbIdFromText(const QString &text, int *id)
{
    // Empty text means unknown and is accepted as -1, so an unknown id survives a round trip.
    if (text.isEmpty()) {
        *id = -1;
        return true;
    }
    bool ok = false;
    *id = text.toInt(&ok, 16);
    // Anything outside 0 to 0xffff is refused: "10000" parses as 65536 and fails.
    return ok && *id >= 0 && *id <= 0xffff;
}

template <QString RunRecord::*Field>
Column TextColumn(const char *name, ColumnTable table = ColumnTable::Runs)
{
    // The lambdas capture nothing, so they convert to the plain function pointers Column holds;
    // the field comes in as a template argument, not as a capture.
    return {name, ColumnType::Text, table, [](const RunRecord &r) { return r.*Field; },
            [](RunRecord &r, const QString &text) {
                r.*Field = text;
                return true;
            }};
}

template <auto Field>
Column IntegerColumn(const char *name)
{
    return {name, ColumnType::Integer, ColumnTable::Runs,
            [](const RunRecord &r) { return QString::number(r.*Field); },
            [](RunRecord &r, const QString &text) {
                bool ok = false;
                const qint64 n = text.toLongLong(&ok);
                // Field types differ from column to column, so the parsed qint64 is cast to the
                // field's own type; the assignment happens even when parsing failed, and ok alone
                // decides the result.
                r.*Field = std::remove_reference_t<decltype(r.*Field)>(n);
                return ok;
            }};
}

template <int RunRecord::*Field>
Column UsbIdColumn(const char *name)
{
    return {name, ColumnType::UsbId, ColumnTable::Runs,
            [](const RunRecord &r) { return UsbIdText(r.*Field); },
            [](RunRecord &r, const QString &text) { return UsbIdFromText(text, &(r.*Field)); }};
}

template <QDateTime RunRecord::*Field>
Column TimeColumn(const char *name)
{
    return {name, ColumnType::Text, ColumnTable::Runs,
            [](const RunRecord &r) { return TimeText(r.*Field); },
            [](RunRecord &r, const QString &text) {
                r.*Field = TimeFromText(text);
                // Text that does not parse, empty text included, leaves an invalid time, and the
                // read fails.
                return (r.*Field).isValid();
            }};
}

Column Since(int version, Column column)
{
    // Taken by value so a table entry can be built inline and then marked with its schema version.
    column.since = version;
    return column;
}

// Qt binds a null QString as SQL NULL; the text columns hold '' for "nothing".
QVariant NotNull(const QString &s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

} // namespace

const QList<Column> &Columns()
{
    static const QList<Column> columns {
        {"run_id", ColumnType::Text, ColumnTable::Runs, [](const RunRecord &r) { return RunIdText(r.runId); },
         [](RunRecord &r, const QString &text) {
             r.runId = QUuid::fromString(text);
             // Text that is not a UUID gives a null QUuid, which is refused.
             return !r.runId.isNull();
         }},
        TimeColumn<&RunRecord::startedAt>("started_at"),
        TimeColumn<&RunRecord::endedAt>("ended_at"),
        IntegerColumn<&RunRecord::durationMs>("duration_ms"),
        TextColumn<&RunRecord::bench>("bench"),
        TextColumn<&RunRecord::portEntry>("port_entry"),
        TextColumn<&RunRecord::devicePath>("device_path"),
        UsbIdColumn<&RunRecord::usbVendorId>("usb_vendor_id"),
        UsbIdColumn<&RunRecord::usbProductId>("usb_product_id"),
        TextColumn<&RunRecord::manufacturer>("manufacturer"),
        TextColumn<&RunRecord::serialNumber>("serial_number"),
        IntegerColumn<&RunRecord::answeredSpeed>("answered_speed"),
        IntegerColumn<&RunRecord::searchAttempts>("search_attempts"),
        TextColumn<&RunRecord::imei>("imei"),
        {"imei_check", ColumnType::Text, ColumnTable::Runs,
         [](const RunRecord &r) { return ImeiCheckName(r.imeiCheck); },
         [](RunRecord &r, const QString &text) { return ImeiCheckFromName(text, &r.imeiCheck); }},
        TextColumn<&RunRecord::warning>("warning"),
        TextColumn<&RunRecord::identification>("identification"),
        {"outcome", ColumnType::Text, ColumnTable::Runs, [](const RunRecord &r) { return OutcomeName(r.outcome); },
         [](RunRecord &r, const QString &text) { return OutcomeFromName(text, &r.outcome); }},
        TextColumn<&RunRecord::diagnosis>("diagnosis"),
        IntegerColumn<&RunRecord::endStep>("end_step"),
        Since(2, TextColumn<&RunRecord::planName>("plan_name")),
        Since(2, TextColumn<&RunRecord::planVersion>("plan_version")),
        Since(2, TextColumn<&RunRecord::planHash>("plan_hash")),
        TextColumn<&RunRecord::transcript>("transcript", ColumnTable::Transcripts),
    };
    return columns;
}

QVariant DatabaseValue(const Column &column, const RunRecord &record)
{
    const QString text = column.text(record);
    switch (column.type) {
    case ColumnType::Text:
        return NotNull(text);
    case ColumnType::Integer:
        return text.toLongLong();
    case ColumnType::UsbId:
        // An unknown id is bound as a null of integer type, so the database stores NULL; a known
        // one is bound as its number, so "04d8" is bound as 1240.
        return text.isEmpty() ? QVariant(QMetaType(QMetaType::Int)) : QVariant(text.toInt(nullptr, 16));
    }
    // Reached only for a type value that none of the three cases covers.
    return {};
}

bool ReadDatabaseValue(const Column &column, const QVariant &value, RunRecord &record)
{
    switch (column.type) {
    case ColumnType::Text:
        return column.read(record, value.toString());
    case ColumnType::Integer:
        return column.read(record, QString::number(value.toLongLong()));
    case ColumnType::UsbId:
        // A NULL from the database becomes empty text, which reads back as an unknown id.
        return column.read(record, value.isNull() ? QString() : UsbIdText(value.toInt()));
    }
    return false;
}

QString TimeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime TimeFromText(const QString &text)
{
    // The parsed time is converted to UTC, so a time written with an offset compares equal to its
    // UTC form.
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

QString RunIdText(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

} // namespace quillon::records
