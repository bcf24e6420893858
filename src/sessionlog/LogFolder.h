#pragma once
// The log folder's two limits, kept by the session log writers themselves so that the window and
// quillon-batch obey one rule: a cap on what the session logs of a folder take together (the
// oldest go first), and a floor of free space on its disk (below it a writer pauses).
//
// Every writer of a folder in this process shares one LogFolderQuota, so six ports of the batch
// tester count each other's bytes and only one of them measures and removes at a time. Another
// process writing into the same folder is seen at the next measurement (at most 30 s apart while
// logs are written). A log being written is never removed: each writer holds a shared lock on
// its file, and a file whose exclusive lock cannot be had is passed over.

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace quillon {

/// A session log's own file name: "<yyyyMMdd-HHmmss>-COM<n>.log", or "...-COM<n>-<part>.log".
bool IsSessionLogName(const QString &fileName);

/// Bytes free for this user on the disk that holds `folder`; -1 when it cannot be told.
qint64 FreeDiskBytes(const QString &folder);

/// Marks `file` (open) as a log being written, so that no writer's cap removes it.
void HoldLogFile(QFile &file);

class LogFolderQuota {
public:
    /// The one quota of `folder` in this process.
    static std::shared_ptr<LogFolderQuota> Of(const QString &folder);

    struct Removed {
        QStringList names; ///< oldest first
        qint64 bytes = 0;
    };
    /// `bytes` more were written into the folder by a session log. When the folder's logs may now
    /// take more than `cap`, they are measured, and past it the oldest not being written are
    /// removed until they take at most 15/16 of it (so that a folder at its cap is not measured
    /// at every write). Files with a session log's name are counted; of those, only the ones
    /// that begin with a session log's header are removed: nothing else in the folder is touched.
    Removed Written(qint64 bytes, qint64 cap);

    explicit LogFolderQuota(QString folder) : m_folder(std::move(folder)) {}

private:
    const QString m_folder;
    std::mutex m_mutex;
    qint64 m_measured = -1; ///< the logs' bytes at the last measurement; -1 before the first
    qint64 m_since = 0;     ///< written by this process since
    QElapsedTimer m_measuredAt;
};

} // namespace quillon
