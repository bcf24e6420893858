#pragma once
// Where records go while the local database cannot be written: JSON lines (RecordCodec) in a
// file beside it, each synced as it is appended, taken into the database at the next write
// that succeeds or at a Sync.

#include "records/RunRecord.h"

namespace quillon::records {

class LocalDatabase;

class SideFile {
public:
    explicit SideFile(const QString &path) : m_path(path) {}

    QString Path() const { return m_path; }

    /// Appends `record` as one line and syncs the file; false when the file cannot be written.
    bool Append(const RunRecord &record);

    /// Takes every record of the file into `database` (open) in one transaction, `outbox` as
    /// LocalDatabase::Write takes it, and removes the file. Returns how many were taken; on
    /// failure 0, *error set, and the file is kept for the next try. A line cut short by a
    /// crash during its append is dropped and counted in *error.
    int Import(LocalDatabase &database, bool outbox, QString *error);

private:
    QString m_path;
};

} // namespace quillon::records
