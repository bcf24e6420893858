#pragma once
// A record as text for other tools and for the side file, by the column table of
// RecordColumns.h: the names are the database's, so they stay the same in all three.
//
// Columns (in this order): run_id, started_at, ended_at (ISO 8601 UTC with milliseconds,
// "2026-12-09T14:41:00.123Z"), duration_ms, bench, port_entry, device_path, usb_vendor_id,
// usb_product_id (four lower-case hex digits, empty/null when unknown), manufacturer,
// serial_number, answered_speed (bps, 0 = none answered), search_attempts, imei, imei_check
// (none|valid|wrong-check-digit|malformed), warning, identification, outcome (pass|fail|cut),
// diagnosis, end_step, plan_name, plan_version, plan_hash, transcript.

#include "records/RecordColumns.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace quillon::records {

const QStringList &ColumnNames();

/// Every column as its text, in ColumnNames() order (what CSV carries).
QStringList ToFields(const RunRecord &record);

/// The record from fields in ColumnNames() order; nullopt (and *error) when a field cannot be
/// read back (wrong count, bad time, bad number, unknown outcome).
std::optional<RunRecord> FromFields(const QStringList &fields, QString *error = nullptr);

/// The record as one JSON object keyed by ColumnNames(); numbers as numbers, unknown USB ids
/// as null; and "measurements": an array of objects (name, value, number, units, low, high,
/// marginal, limits, verdict, diagnosis; an absent number or limit is null).
QJsonObject ToJson(const RunRecord &record);
/// The record from ToJson's object; one without "measurements" has none.
std::optional<RunRecord> FromJson(const QJsonObject &object, QString *error = nullptr);
QJsonArray MeasurementsToJson(const QList<Measurement> &measurements);
std::optional<QList<Measurement>> MeasurementsFromJson(const QJsonValue &value, QString *error = nullptr);

enum class CsvCells {
    /// A text a spreadsheet would take for a formula (it starts with '=', '+', '-', '@', TAB or
    /// CR and is not a plain number such as "-95" or "+3.5") gets a leading apostrophe.
    Neutralised,
    /// Every text as it is, for tools that want the stored bytes.
    Raw,
};

/// One field as a CSV cell (RFC 4180): quoted when it holds a comma, a quote, CR or LF, quotes
/// doubled; UTF-8. Every CSV this program writes goes through here.
QByteArray CsvCell(const QString &text, CsvCells cells = CsvCells::Neutralised);
/// The cells joined by commas, ending with CR LF.
QByteArray CsvLine(const QStringList &fields, CsvCells cells = CsvCells::Neutralised);

} // namespace quillon::records
