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

    /// Opens the file (and its folder) when it is not open yet and migrates it; nullopt when it
    /// is usable, else why not (the database is closed again then).
    std::optional<Problem> Open();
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
    std::optional<QSqlQuery> m_insertRun;
    std::optional<QSqlQuery> m_insertTranscript;
    std::optional<QSqlQuery> m_insertOutbox;
};

/// A connection name no other connection of the process has.
QString NewConnectionName(const char *kind);

} // namespace quillon::records
