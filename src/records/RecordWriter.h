#pragma once
// Keeps records on worker threads of their own, so that whoever hands one over (the window, a
// batch station) never waits for a store: a local write can wait for another program's lock,
// and a central server that accepts a connection and never answers holds its client for the
// connect timeout. Two workers: the keeper writes each record to the local database (else the
// side file) as soon as it is handed over, in the order handed over; the sender then takes what
// waits in the outbox to the central database, and tries again after Timing::retryMs while the
// server does not take it. A record reaches each database once: the run id is the key.
// Records that neither the database nor the side file could take (a full disk) wait in memory
// and are tried again every Timing::keepRetryMs, and with every record handed over.
//
// Closing is bounded by Timing::exitWaitMs. The keeper tries what waits in memory once more,
// then puts it into the per-user side file (RecordStore::KeepInUserFolder). What the keeper has
// not stored by then (it hangs in the database), the closing thread appends to the side file,
// else to the per-user one; the next write or Sync imports both (a record stored twice is there
// once). A sender still waiting for its server then is left to end on its own; what it did not
// send stays in the outbox for the next send or `quillon-records sync`.

#include "records/RunRecord.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <thread>

namespace quillon::records {

class RecordWriter : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int exitWaitMs = 4000;  ///< longer than a connection attempt to a silent server
        int retryMs = 60000;    ///< after the central database did not take the records
        int keepRetryMs = 2000; ///< while records wait in memory (a full disk)
    };

    /// Where a record handed over is kept now.
    enum class KeptIn {
        Database,   ///< committed to the local database
        SideFile,   ///< appended and synced to the side file beside it
        UserFolder, ///< appended and synced to the per-user side file (at the end only)
        NotYet,     ///< in memory only: no file took it (yet)
    };
    Q_ENUM(KeptIn)

    /// `folder`: where the records database lives (kDatabaseFileName); `centralUrl`: the
    /// central database, empty for none. The workers start at once; nothing is opened before
    /// the first record.
    RecordWriter(const QString &folder, const QString &centralUrl, Timing timing, QObject *parent = nullptr);
    RecordWriter(const QString &folder, const QString &centralUrl, QObject *parent = nullptr)
        : RecordWriter(folder, centralUrl, Timing(), parent)
    {
    }
    /// Close().
    ~RecordWriter() override;

    QString DatabaseFile() const { return m_file; }

    /// Hands `record` over and returns at once. Ignored after Close().
    void Store(const quillon::records::RunRecord &record);

    /// Blocks until every record handed over is in the local database or kept aside (the
    /// central database is not waited for).
    void WaitKept();

    /// Stops the workers within Timing::exitWaitMs, as the header says. Returns the records
    /// that could be kept nowhere: not in the database, the side file or the per-user side
    /// file (normally none). Problems and Kept found meanwhile are posted; deliver them with
    /// QCoreApplication::sendPostedEvents before the writer goes.
    QList<RunRecord> Close();

    /// Whether a worker left running by a Close (a disk or a server that hangs) is still at
    /// work. The process must then not run its static teardown, which would free the database
    /// connections under it: a program ends with QuickExit instead.
    static bool WorkersLeftRunning();
    /// Ends the process with `status` at once (standard streams flushed, no static teardown)
    /// when a worker is left running; returns otherwise.
    static void QuickExitIfWorkersLeft(int status);

    /// The exit status of a program that ends with records no place took.
    static constexpr int kKeptNowhereStatus = 3;
    /// Says on standard error that `records` (what Close returned) were kept nowhere, where they
    /// were tried and that `program` ends with kKeptNowhereStatus, then gives each record's JSON,
    /// one line each, so a test system notices and still has them. Nothing for an empty list.
    void TellKeptNowhere(const char *program, const QList<RunRecord> &records) const;

Q_SIGNALS:
    /// A store's message about a problem, once per problem, delivered on the writer's thread.
    void Problem(const QString &text);
    /// Where the record `runId` is kept, delivered on the writer's thread: once its first store
    /// has returned (NotYet when it is in memory only), and again when a record that waited in
    /// memory finds a file. Durable once `where` is not NotYet.
    void Kept(const QUuid &runId, quillon::records::RecordWriter::KeptIn where);

private:
    struct Shared;
    static void Keep(std::shared_ptr<Shared> shared, QString file, QString centralUrl, int keepRetryMs);
    static void Send(std::shared_ptr<Shared> shared, QString file, QString centralUrl, int retryMs);
    static void KeepRecords(Shared &shared, const QString &file, const QString &centralUrl, int keepRetryMs);
    static void SendRecords(Shared &shared, const QString &file, const QString &centralUrl, int retryMs);

    const QString m_file;
    const QString m_centralUrl;
    const Timing m_timing;
    std::shared_ptr<Shared> m_shared;
    std::thread m_keeper;
    std::thread m_sender;
    bool m_closed = false;
};

} // namespace quillon::records
