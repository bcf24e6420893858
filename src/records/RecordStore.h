#pragma once
// Where module test records are kept: an SQLite database in the log folder, and optionally a
// PostgreSQL database shared by a line of benches. The jobs sit in files of their own:
// LocalDatabase (the file, its schema and migrations), SideFile (records kept aside while the
// database cannot be written), CentralOutbox (the way to the central database), RecordQueries
// (lists, summary), StoreProblems (what the technician is told); this class ties them together.
//
// Every record is written to the local database first, in one transaction. When a central
// database is named, the record also waits in the local outbox until the server has taken it,
// keyed by run id so none arrives twice. When the local database cannot be written (locked,
// corrupt, unwritable, made by a newer version), the record is appended to the side file and
// imported at the next successful write or Sync. When not even the side file takes it (a full
// disk), it waits in memory for the next try; a caller that ends gives it a last place, a side
// file of this database in the per-user data folder (KeepInUserFolder), imported the same way.
// A store lives on one thread (the one that made it); RecordWriter keeps records on worker
// threads of their own.

#include "records/CentralOutbox.h"
#include "records/RecordQueries.h"
#include "records/SideFile.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillon::records {

class LocalDatabase;

inline constexpr char kDatabaseFileName[] = "quillon-records.sqlite";
inline constexpr char kSideFileSuffix[] = ".pending.jsonl";

/// The schema version this build writes; a database with a higher one is left alone.
inline constexpr int kSchemaVersion = 3;

struct StoreResult {
    bool stored = false;    // in the local database
    bool keptAside = false; // not in the database: in the side file (or, failing that, memory)
    bool sent = false;      // in the central database (false when none is named)
    /// For the user, once per problem: set when writing first fails in a new way, empty while
    /// the same problem persists and after it is over. Says what to fix and where the record went.
    QString message;
};

struct SendResult {
    bool sent = false; // the outbox is empty: everything reached the central database
    int count = 0;     // records the central database received now
    /// Once per problem, as StoreResult::message.
    QString message;
};

struct SyncResult {
    int imported = 0; // records taken from the side file into the local database
    int sent = 0;     // records the central database received now
    int waiting = 0;  // records still waiting for the central database
    int aside = 0;    // records still not in the local database (side files, memory)
    QString error;    // empty when everything went where it should
};

class RecordStore
{
public:
    /// `databaseFile`: the SQLite file (created with its folder when missing). `centralUrl`:
    /// "postgresql://user@host:port/dbname" (also "?host=/socket/dir"), empty for none. Nothing
    /// is opened yet: problems show at the first write, Sync or query.
    explicit RecordStore(const QString &databaseFile, const QString &centralUrl = {});
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    /// The store of the log folder `folder` (file kDatabaseFileName in it).
    static std::unique_ptr<RecordStore> Open(const QString &folder, const QString &centralUrl = {});

    QString DatabaseFile() const { return m_file; }
    QString SideFile() const { return m_side.Path(); }
    QString UserFolderFile() const { return m_userSide.Path(); }
    /// The side file of `databaseFile` in the per-user data folder:
    /// $XDG_DATA_HOME/quillon/pending/<name>-<hash of the database's path>.pending.jsonl.
    static QString UserFolderFileOf(const QString &databaseFile);
    bool HasCentral() const { return m_central.Named(); }

    /// Keeps records on this machine, in one transaction: in the database (and its outbox when
    /// a central database is named), else in the side file, else in memory until the next
    /// Keep or Sync. Never throws; sends nothing. An empty bench is filled with the host name.
    StoreResult Keep(const QList<RunRecord> &records);
    /// Sends what waits in the outbox; sent is true and nothing happens without a central
    /// database.
    SendResult Send();

    /// Keep, then Send when the records are in the database.
    StoreResult Store(const RunRecord &record) { return StoreAll({record}); }
    StoreResult StoreAll(const QList<RunRecord> &records);

    /// Imports the side file (and what waits in memory) and sends what waits for the central
    /// database.
    SyncResult Sync();

    /// Records neither the database nor the side file could take (kept for the next try).
    QList<RunRecord> Unkept() const { return m_unkept; }
    /// The last place, for a caller about to end: appends what waits in memory to
    /// UserFolderFile() (its folder made when missing). Returns how many went there; Unkept()
    /// holds the rest, which this machine could keep nowhere.
    int KeepInUserFolder();

    /// Queries of the local database, newest first, opened read-only: a file that is not a
    /// records database is refused and left as it was. On failure: empty, and *error set.
    QList<RunRecord> List(const RecordFilter &filter, QString *error = nullptr);
    std::optional<RunRecord> Find(const QString &runIdOrPrefix, QString *error = nullptr);
    /// Calls `each` for every matching record, oldest first, without holding them all.
    bool ForEach(const RecordFilter &filter, const std::function<void(const RunRecord &)> &each,
                 QString *error = nullptr);
    std::optional<Summary> Summarize(const RecordFilter &filter, QString *error = nullptr);

    /// Records waiting for the central database.
    int Waiting();

private:
    /// Opens the local database for a query; false (and *error) when it cannot be.
    bool OpenForQuery(QString *error);

    QString m_file;
    std::unique_ptr<LocalDatabase> m_local;
    records::SideFile m_side;
    records::SideFile m_userSide;
    CentralOutbox m_central;
    QString m_localProblem;    // kind of the local problem last reported, empty once it is over
    QString m_centralProblem;
    QList<RunRecord> m_unkept; // records neither the database nor the side file could take
};

} // namespace quillon::records
