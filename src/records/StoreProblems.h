#pragma once
// Why a record did not land where it should, worded for the technician: what to fix, and where
// the record went instead. One kind per problem, so the same problem twice in a row is told once.

#include <QString>

class QSqlError;

namespace quillon::records {

struct Problem {
    QString kind; ///< "locked", "corrupt", "full", "central", ...
    QString text;
};

/// The local database `file` could not be opened or written (SQLite's result code decides).
Problem LocalProblem(const QString &file, const QSqlError &error);
/// The folder of the local database cannot be made.
Problem FolderProblem(const QString &folder);
/// `file` is not an SQLite database at all.
Problem NotDatabaseProblem(const QString &file);
/// `file` is a database, but not one of test records (`detail`: what it holds); left untouched.
Problem ForeignDatabaseProblem(const QString &file, const QString &detail);
/// The records database `file` could not be read (`detail`: the driver's or system's words).
Problem UnreadableDatabaseProblem(const QString &file, const QString &detail);
/// There is no records database `file` to read.
Problem MissingDatabaseProblem(const QString &file);
/// The local database was made by a later build (schema version `found`).
Problem NewerDatabaseProblem(const QString &file, int found);
/// `[Records] Database=` is not an address the store can use.
Problem CentralAddressProblem(const QString &url);
/// The central database `url` did not take the records (`detail`: the server's or driver's words).
Problem CentralProblem(const QString &url, const QString &detail);

/// What follows a local problem: the records went to the side file `sideFile`, or not even there.
QString KeptAsideText(const QString &sideFile);
QString KeptInMemoryText(const QString &sideFile);
/// `count` records that waited in memory are now kept, in `place` (the database or a side file).
QString KeptLaterText(int count, const QString &place);
/// At the end, `count` records that waited in memory went to the per-user side file `file`.
QString KeptInUserFolderText(int count, const QString &file);

} // namespace quillon::records
