#pragma once
// Whether a file is a records database of ours, found without changing a byte of it: readers
// open only what is ours, writers create or migrate only what is ours or new.

#include <QString>

namespace quillon::records {

enum class RecordsFileKind {
    Missing,     ///< no such file
    Empty,       ///< zero bytes, or an SQLite database without a table: new
    Ours,        ///< the records tables and a schema version (RecordsFile::version)
    Foreign,     ///< an SQLite database of another program
    NotDatabase, ///< not an SQLite database at all
    Unreadable,  ///< could not be read (RecordsFile::detail says why)
};

struct RecordsFile {
    RecordsFileKind kind = RecordsFileKind::Missing;
    int version = 0;  ///< Ours: the schema version it holds
    QString detail;   ///< Foreign, Unreadable: what was found, for the message
};

/// Looks at `file` read-only: its header first, then (an SQLite file) its table names and schema
/// version. A database in WAL mode that no program has open is read as immutable, so no -wal or
/// -shm file is left beside it.
RecordsFile CheckRecordsFile(const QString &file);

/// The SQLite URI of `file` opened read-only ("file:///…?mode=ro"), `immutable` added when asked;
/// the connection needs QSQLITE_OPEN_URI.
QString ReadOnlyUri(const QString &file, bool immutable);

} // namespace quillon::records
