#include "records/SideFile.h"

#include "records/LocalDatabase.h"
#include "records/RecordCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace quillon::records {

bool SideFile::Append(const RunRecord &record)
{
    QFile f(m_path);
    // Unbuffered: a failed write leaves nothing behind in a buffer that would stop the cut back.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const qint64 before = f.size();
    const QByteArray line = QJsonDocument(ToJson(record)).toJson(QJsonDocument::Compact) + '\n';
    bool ok = f.write(line) == line.size() && f.flush();
#ifdef Q_OS_UNIX
    ok = ok && ::fsync(f.handle()) == 0;
#endif
    // A part of a line left by a full disk would swallow the next line appended after it; a
    // file this append made is not left behind empty.
    if (!ok) {
        f.resize(before);
        if (before == 0 && f.size() == 0)
            f.remove();
    }
    return ok;
}

namespace {

// Takes the records of the renamed side file `importing` in one transaction and removes it;
// -1 (and *error) when the database did not take them, the file kept for the next try.
int ImportRenamed(const QString &importing, LocalDatabase &database, bool outbox, QString *error,
                  int *unreadable)
{
    QFile f(importing);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return -1;
    }
    QList<RunRecord> records;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty())
            continue;
        if (const std::optional<RunRecord> record = FromJson(QJsonDocument::fromJson(line).object()))
            records.append(*record);
        else
            ++*unreadable;
    }
    f.close();
    if (const std::optional<QSqlError> failed = database.Write(records, outbox)) {
        *error = failed->text();
        return -1;
    }
    QFile::remove(importing);
    return int(records.size());
}

int CountLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int lines = 0;
    while (!f.atEnd())
        lines += !f.readLine().trimmed().isEmpty();
    return lines;
}

} // namespace

int SideFile::Import(LocalDatabase &database, bool outbox, QString *error)
{
    // Renamed first, so a record another program appends meanwhile goes to a new side file
    // instead of being removed unread. An import cut short leaves the renamed file behind, and
    // the side file may have grown beside it since: both are taken, the older first.
    const QString importing = m_path + QLatin1String(".importing");
    int imported = 0;
    int unreadable = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (!QFileInfo::exists(importing) && (!QFileInfo::exists(m_path) || !QFile::rename(m_path, importing)))
            break;
        const int taken = ImportRenamed(importing, database, outbox, error, &unreadable);
        if (taken < 0)
            return imported;
        imported += taken;
    }
    if (unreadable > 0)
        *error = QStringLiteral("%1 unreadable line(s) in the side file were dropped").arg(unreadable);
    return imported;
}

int SideFile::Waiting() const { return CountLines(m_path + QLatin1String(".importing")) + CountLines(m_path); }

} // namespace quillon::records
