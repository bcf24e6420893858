#pragma once
// The records database on this machine: an SQLite file, opened on first use, brought up to the
// schema this build writes, written one transaction per batch of records. Lives on the thread
// that made it; another thread uses a LocalDatabase of its own on the same file.

#include "records/RunRecord.h"
#include "records/StoreProblems.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace quillon::records {

class LocalDatabase {
public:
    explicit LocalDatabase(const QString &file);
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase &) = delete;
    LocalDatabase &operator=(const LocalDatabase &) = delete;

    QString File() const { return m_file; }

    /// Opens the file (and its folder) for writing when it is not open so yet: a new database
    /// where there is none or an empty one, one of ours migrated; a file of another program is
    /// refused untouched. nullopt when it is usable, else why not (closed again then).
    std::optional<Problem> Open();
    /// Opens one of ours for queries when it is not open yet (a connection for writing serves as
    /// well): read-only, nothing created, migrated or switched to WAL; anything else is refused
    /// untouched (CheckRecordsFile).
    std::optional<Problem> OpenReadOnly();
    void Close();
    /// The open connection (Open() first).
    QSqlDatabase Database() const;

    /// Writes `records` in one transaction; a run id already stored is left as it is. With
    /// `outbox`, every run stored now also waits in the outbox for the central database.
    /// On failure nothing is written and the error is returned.
    std::optional<QSqlError> Write(const QList<RunRecord> &records, bool outbox);

private:
    std::optional<QSqlError> Prepare();

    QString m_file;
    QString m_name;
    bool m_open = false;
    bool m_readOnly = false;
    std::optional<QSqlQuery> m_insertRun;
    std::optional<QSqlQuery> m_insertTranscript;
    std::optional<QSqlQuery> m_insertOutbox;
    std::optional<QSqlQuery> m_insertMeasurement;
};

/// A connection name no other connection of the process has.
QString NewConnectionName(const char *kind);

} // namespace quillon::records
