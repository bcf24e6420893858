#include "records/RecordWriter.h"

#include "records/RecordCodec.h"
#include "records/RecordStore.h"
#include "records/StoreProblems.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include <unistd.h>

namespace quillon::records {

namespace {
// Workers that a Close left running, across every writer of the process.
std::atomic<int> g_workersLeft{0};
} // namespace

// What the writer and its workers share. A worker left running at Close keeps it alive and
// finds `owner` cleared: it posts nothing to a writer that is gone.
struct RecordWriter::Shared {
    std::mutex mutex;
    std::condition_variable wake;     // the workers: records handed over, an outbox to send, stop
    std::condition_variable progress; // whoever waits for the workers
    std::deque<RunRecord> queue;      // handed over, not yet taken by the keeper
    QList<RunRecord> inHand;          // taken by the keeper, being written
    QList<RunRecord> unkept;          // the keeper's store could keep them nowhere (yet)
    quint64 written = 0;              // local writes that put records in the outbox
    bool stopping = false;
    bool keeperDone = false;
    bool senderDone = false;
    bool keeperLeft = false; // Close did not wait for it: it says so once its store is gone
    bool senderLeft = false;
    RecordWriter *owner = nullptr;

    // Called with the mutex held.
    void Post(const QString &text)
    {
        if (text.isEmpty() || !owner)
            return;
        QMetaObject::invokeMethod(owner, [writer = owner, text] { Q_EMIT writer->Problem(text); },
                                  Qt::QueuedConnection);
    }
    void PostKept(const QUuid &runId, KeptIn where)
    {
        if (!owner)
            return;
        QMetaObject::invokeMethod(owner, [writer = owner, runId, where] { Q_EMIT writer->Kept(runId, where); },
                                  Qt::QueuedConnection);
    }
    // After a store took `batch` (with what waited in memory, `waitedBefore`) and `unkept` is
    // what still waits: where each record is now, and, unless `placeName` is empty, a message
    // for those that waited. Called with the mutex held.
    void Account(const QList<RunRecord> &batch, const QList<RunRecord> &waitedBefore, KeptIn place,
                 const QString &placeName)
    {
        QSet<QUuid> waiting;
        for (const RunRecord &r : std::as_const(unkept))
            waiting.insert(r.runId);
        for (const RunRecord &r : batch)
            PostKept(r.runId, waiting.contains(r.runId) ? KeptIn::NotYet : place);
        int later = 0;
        for (const RunRecord &r : waitedBefore) {
            if (!waiting.contains(r.runId)) {
                PostKept(r.runId, place);
                ++later;
            }
        }
        if (later > 0 && !placeName.isEmpty())
            Post(KeptLaterText(later, placeName));
    }
};

RecordWriter::RecordWriter(const QString &folder, const QString &centralUrl, Timing timing, QObject *parent)
    : QObject(parent), m_file(QDir(folder).filePath(QLatin1String(kDatabaseFileName))), m_centralUrl(centralUrl),
      m_timing(timing), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_keeper = std::thread(Keep, m_shared, m_file, m_centralUrl, m_timing.keepRetryMs);
    m_sender = std::thread(Send, m_shared, m_file, m_centralUrl, m_timing.retryMs);
}

RecordWriter::~RecordWriter() { Close(); }

void RecordWriter::Store(const RunRecord &record)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->stopping)
            return;
        m_shared->queue.push_back(record);
    }
    m_shared->wake.notify_all();
}

void RecordWriter::WaitKept()
{
    Shared &s = *m_shared;
    std::unique_lock lock(s.mutex);
    s.progress.wait(lock, [&s] { return (s.queue.empty() && s.inHand.isEmpty()) || s.keeperDone; });
}

void RecordWriter::Keep(std::shared_ptr<Shared> shared, QString file, QString centralUrl, int keepRetryMs)
{
    KeepRecords(*shared, file, centralUrl, keepRetryMs);
    std::lock_guard lock(shared->mutex);
    if (shared->keeperLeft)
        --g_workersLeft;
}

void RecordWriter::KeepRecords(Shared &s, const QString &file, const QString &centralUrl, int keepRetryMs)
{
    RecordStore store(file, centralUrl); // lives on this thread, as a store must
    // One store of `batch` (and of what waits in memory); called and returning with the lock held.
    auto keep = [&](std::unique_lock<std::mutex> &lock, const QList<RunRecord> &batch) {
        const QList<RunRecord> waitedBefore = s.unkept;
        lock.unlock();
        const StoreResult result = store.Keep(batch);
        lock.lock();
        s.inHand.clear();
        s.unkept = store.Unkept();
        if (result.stored && store.HasCentral())
            ++s.written;
        s.Post(result.message);
        s.Account(batch, waitedBefore, result.stored ? KeptIn::Database : KeptIn::SideFile,
                  result.stored ? file : store.SideFile());
    };
    std::unique_lock lock(s.mutex);
    for (;;) {
        const auto due = [&s] { return s.stopping || !s.queue.empty(); };
        if (s.unkept.isEmpty())
            s.wake.wait(lock, due);
        else // past the time: another try of what waits in memory, with no new record
            s.wake.wait_for(lock, std::chrono::milliseconds(keepRetryMs), due);
        if (s.stopping && s.queue.empty())
            break;
        s.inHand = QList<RunRecord>(s.queue.begin(), s.queue.end());
        s.queue.clear();
        keep(lock, QList<RunRecord>(s.inHand));
        s.progress.notify_all();
        s.wake.notify_all();
    }
    if (!s.unkept.isEmpty()) // one more try for what waits in memory
        keep(lock, {});
    if (!s.unkept.isEmpty()) {
        // The last place before the process ends with them: the per-user side file.
        const QList<RunRecord> waitedBefore = s.unkept;
        lock.unlock();
        const int moved = store.KeepInUserFolder();
        lock.lock();
        s.unkept = store.Unkept();
        s.Account({}, waitedBefore, KeptIn::UserFolder, QString()); // told below, with the count
        if (moved > 0)
            s.Post(KeptInUserFolderText(moved, store.UserFolderFile()));
    }
    s.keeperDone = true;
    s.progress.notify_all();
    s.wake.notify_all();
}

void RecordWriter::Send(std::shared_ptr<Shared> shared, QString file, QString centralUrl, int retryMs)
{
    SendRecords(*shared, file, centralUrl, retryMs);
    std::lock_guard lock(shared->mutex);
    if (shared->senderLeft)
        --g_workersLeft;
}

void RecordWriter::SendRecords(Shared &s, const QString &file, const QString &centralUrl, int retryMs)
{
    if (centralUrl.isEmpty()) {
        std::lock_guard lock(s.mutex);
        s.senderDone = true;
        s.progress.notify_all();
        return;
    }
    RecordStore store(file, centralUrl);
    std::unique_lock lock(s.mutex);
    quint64 sentUpTo = 0;
    bool failed = false;
    for (;;) {
        const auto due = [&] { return s.written > sentUpTo || (s.stopping && s.keeperDone); };
        if (failed)
            s.wake.wait_for(lock, std::chrono::milliseconds(retryMs), due);
        else
            s.wake.wait(lock, due);
        // At the end, an outbox that just failed waits for the next time rather than the exit.
        if (s.written == sentUpTo && s.stopping && s.keeperDone)
            break;
        if (s.written == sentUpTo && !failed)
            continue;
        sentUpTo = s.written;
        lock.unlock();
        const SendResult result = store.Send();
        lock.lock();
        failed = !result.sent;
        s.Post(result.message);
    }
    s.senderDone = true;
    s.progress.notify_all();
}

QList<RunRecord> RecordWriter::Close()
{
    if (m_closed)
        return {};
    m_closed = true;
    Shared &s = *m_shared;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timing.exitWaitMs);
    std::unique_lock lock(s.mutex);
    s.stopping = true;
    s.wake.notify_all();
    s.progress.wait_until(lock, deadline, [&s] { return s.keeperDone; });
    QList<RunRecord> unkept = s.unkept;
    if (!s.keeperDone) {
        // The keeper is stuck in the database (a disk that hangs): what it holds goes to the
        // side file from here, which the next write or Sync imports.
        const QList<RunRecord> leftovers =
            s.unkept + s.inHand + QList<RunRecord>(s.queue.begin(), s.queue.end());
        s.queue.clear();
        lock.unlock();
        records::SideFile side(m_file + QLatin1String(kSideFileSuffix));
        const QString userFile = RecordStore::UserFolderFileOf(m_file);
        records::SideFile user(userFile);
        bool userFolder = false;
        QList<std::pair<QUuid, KeptIn>> placed;
        unkept.clear();
        for (const RunRecord &record : leftovers) {
            if (side.Append(record)) {
                placed.append({record.runId, KeptIn::SideFile});
            } else if ((userFolder || (userFolder = QDir().mkpath(QFileInfo(userFile).path()))) &&
                       user.Append(record)) {
                placed.append({record.runId, KeptIn::UserFolder});
            } else {
                unkept.append(record);
                placed.append({record.runId, KeptIn::NotYet});
            }
        }
        lock.lock();
        for (const auto &[runId, where] : placed)
            s.PostKept(runId, where);
    }
    s.progress.wait_until(lock, deadline, [&s] { return s.senderDone; });
    const bool keeperDone = s.keeperDone;
    const bool senderDone = s.senderDone;
    s.keeperLeft = !keeperDone;
    s.senderLeft = !senderDone;
    g_workersLeft += int(s.keeperLeft) + int(s.senderLeft);
    s.owner = nullptr;
    lock.unlock();
    keeperDone ? m_keeper.join() : m_keeper.detach();
    senderDone ? m_sender.join() : m_sender.detach();
    return unkept;
}

bool RecordWriter::WorkersLeftRunning() { return g_workersLeft.load() > 0; }

void RecordWriter::QuickExitIfWorkersLeft(int status)
{
    if (!WorkersLeftRunning())
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

void RecordWriter::TellKeptNowhere(const char *program, const QList<RunRecord> &records) const
{
    if (records.isEmpty())
        return;
    std::fprintf(stderr,
                 "%s: %d record(s) could be kept nowhere (not in %s, its side file or %s); "
                 "exit status %d; their JSON follows, one line each:\n",
                 program, int(records.size()), qPrintable(m_file), qPrintable(RecordStore::UserFolderFileOf(m_file)),
                 kKeptNowhereStatus);
    for (const RunRecord &record : records) {
        const QByteArray line = QJsonDocument(ToJson(record)).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
    std::fflush(stderr);
}

} // namespace quillon::records
