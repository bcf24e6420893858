#pragma once
// A record as text for other tools and for the side file, by the column table of
// RecordColumns.h: the names are the database's, so they stay the same in all three.
//
// Columns (in this order): run_id, started_at, ended_at (ISO 8601 UTC with milliseconds,
// "2026-12-09T14:41:00.123Z"), duration_ms, bench, port_entry, device_path, usb_vendor_id,
// usb_product_id (four lower-case hex digits, empty/null when unknown), manufacturer,
// serial_number, answered_speed (bps, 0 = none answered), search_attempts, imei, imei_check
// (none|valid|wrong-check-digit|malformed), warning, identification, outcome (pass|fail|cut),
// diagnosis, end_step, transcript.

#include "records/RecordColumns.h"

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
/// as null.
QJsonObject ToJson(const RunRecord &record);
std::optional<RunRecord> FromJson(const QJsonObject &object, QString *error = nullptr);

/// One CSV line (RFC 4180): fields joined by commas, a field quoted when it holds a comma, a
/// quote, CR or LF, quotes doubled; ends with CR LF.
QByteArray CsvLine(const QStringList &fields);

} // namespace quillon::records
