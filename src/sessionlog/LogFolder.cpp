#include "sessionlog/LogFolder.h"

#include "base/AppInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStorageInfo>

#include <algorithm>
#include <tuple>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace quillon {

namespace {

/// Another process's writes are seen at least this often while logs are written.
constexpr qint64 kRemeasureMs = 30'000;

const QRegularExpression &LogName()
{
    static const QRegularExpression name(QStringLiteral("^\\d{8}-\\d{6}-COM(\\d+)(?:-(\\d+))?\\.log$"));
    return name;
}

/// The first line of a session log: "# Quillon <version> session log".
bool StartsAsLog(const QByteArray &head)
{
    const QByteArray line = head.left(head.indexOf('\n'));
    return line.startsWith("# " + AppTitle().toUtf8() + ' ') && line.endsWith(" session log");
}

/// Removes the file when it is a session log nobody writes; false when it stays.
bool RemoveIfIdleLog(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool removed = false;
    // A writer holds a shared lock: then the exclusive one is refused, in this process as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        QByteArray head(160, '\0');
        const ssize_t got = ::read(fd, head.data(), size_t(head.size()));
        if (got > 0 && StartsAsLog(head.left(got)))
            removed = ::unlink(name.constData()) == 0;
    }
    ::close(fd);
    return removed;
#else
    // An open log cannot be removed here: the writer did not share deletion.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !StartsAsLog(file.read(160)))
        return false;
    file.close();
    return QFile::remove(path);
#endif
}

struct LogFile {
    QString path;
    QString name;
    qint64 bytes;
    QDateTime modified;
    QString opening; ///< the name up to its port number
    int part;
};

QList<LogFile> LogFiles(const QString &folder)
{
    QList<LogFile> files;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        if (const QRegularExpressionMatch m = LogName().match(info.fileName()); m.hasMatch())
            files.append({info.filePath(), info.fileName(), info.size(), info.lastModified(),
                          info.fileName().left(m.capturedEnd(1)),
                          m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
    return files;
}

} // namespace

bool IsSessionLogName(const QString &fileName) { return LogName().match(fileName).hasMatch(); }

qint64 FreeDiskBytes(const QString &folder)
{
#ifdef Q_OS_UNIX
    // statvfs alone: QStorageInfo reads the whole mount table at each call.
    struct statvfs s {};
    if (::statvfs(QFile::encodeName(folder).constData(), &s) != 0)
        return -1;
    return qint64(s.f_bavail) * qint64(s.f_frsize);
#else
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
#endif
}

void HoldLogFile(QFile &file)
{
#ifdef Q_OS_UNIX
    if (file.handle() >= 0)
        ::flock(file.handle(), LOCK_SH); // waits only while a cap looks at the file (microseconds)
#else
    Q_UNUSED(file);
#endif
}

std::shared_ptr<LogFolderQuota> LogFolderQuota::Of(const QString &folder)
{
    static std::mutex mutex;
    static QHash<QString, std::weak_ptr<LogFolderQuota>> quotas;
    const QString key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    std::lock_guard lock(mutex);
    std::shared_ptr<LogFolderQuota> quota = quotas.value(key).lock();
    if (!quota) {
        quota = std::make_shared<LogFolderQuota>(key);
        quotas.insert(key, quota);
    }
    return quota;
}

LogFolderQuota::Removed LogFolderQuota::Written(qint64 bytes, qint64 cap)
{
    Removed removed;
    if (cap <= 0)
        return removed;
    std::lock_guard lock(m_mutex);
    m_since += bytes;
    const bool stale = !m_measuredAt.isValid() || m_measuredAt.elapsed() >= kRemeasureMs;
    if (m_measured >= 0 && m_measured + m_since <= cap && !stale)
        return removed;

    QList<LogFile> files = LogFiles(m_folder);
    qint64 total = 0;
    for (const LogFile &f : files)
        total += f.bytes;
    if (total > cap) {
        // Oldest change first; parts of one opening (same time) by their number.
        std::sort(files.begin(), files.end(), [](const LogFile &a, const LogFile &b) {
            if (a.modified != b.modified)
                return a.modified < b.modified;
            return std::tie(a.opening, a.part) < std::tie(b.opening, b.part);
        });
        const qint64 target = cap - cap / 16;
        for (const LogFile &f : files) {
            if (total <= target)
                break;
            if (!RemoveIfIdleLog(f.path))
                continue;
            total -= f.bytes;
            removed.names.append(f.name);
            removed.bytes += f.bytes;
        }
    }
    m_measured = total;
    m_since = 0;
    m_measuredAt.start();
    return removed;
}

} // namespace quillon
