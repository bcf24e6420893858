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

    /// Appends `record` as one line and syncs the file; false when the file cannot be written
    /// (then the file is cut back to where it was, so no part of the line stays).
    bool Append(const RunRecord &record);

    /// Takes every record of the file into `database` (open), `outbox` as LocalDatabase::Write
    /// takes it, and removes the file; what an import cut short left first, each file in one
    /// transaction. Returns how many were taken; on failure *error is set and what was not taken
    /// stays for the next try. A line cut short by a crash during its append is dropped and
    /// counted in *error.
    int Import(LocalDatabase &database, bool outbox, QString *error);
    /// Records that wait in the file (and in what an import cut short left).
    int Waiting() const;

private:
    QString m_path;
};

} // namespace quillon::records
