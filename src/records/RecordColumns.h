#pragma once
// The columns of a record, once: each column's name (the same in the database, CSV and JSON),
// the kind of value it holds, the table it lives in, and how it is written from and read into a
// RunRecord. The database's insert and select and the CSV and JSON codec all walk this table,
// so no column is read by one position and written by another.

#include "records/RunRecord.h"

#include <QList>
#include <QVariant>

namespace quillon::records {

enum class ColumnType {
    Text,    ///< TEXT NOT NULL: '' for nothing
    Integer, ///< a number; a number in JSON
    UsbId,   ///< INTEGER or NULL in a database; four lower-case hex digits or empty as text;
             ///< null in JSON when unknown
};

/// Transcripts sit in a table of their own so scans of runs (summary, list) stay small.
enum class ColumnTable { Runs, Transcripts };

struct Column {
    const char *name;
    ColumnType type;
    ColumnTable table;
    /// The value as text, as CSV carries it.
    QString (*text)(const RunRecord &record);
    /// Sets the value from its text; false when the text cannot be read (bad time, bad number,
    /// unknown name).
    bool (*read)(RunRecord &record, const QString &text);
    /// The schema version that added the column: a database of an older one reads it as a new
    /// record has it.
    int since = 1;
};

/// Every column, in export order: run_id first, transcript last.
const QList<Column> &Columns();

/// The value to bind for `column` of `record` in a database statement.
QVariant DatabaseValue(const Column &column, const RunRecord &record);
/// Sets `column` of `record` from a value a database returned; false when it cannot be read.
bool ReadDatabaseValue(const Column &column, const QVariant &value, RunRecord &record);

/// The time as stored: UTC, milliseconds, "Z"; empty for an invalid time.
QString TimeText(const QDateTime &time);
QDateTime TimeFromText(const QString &text);

/// The run id as stored: lower-case, without braces.
QString RunIdText(const QUuid &id);

} // namespace quillon::records
