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
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line = QJsonDocument(ToJson(record)).toJson(QJsonDocument::Compact) + '\n';
    bool ok = f.write(line) == line.size() && f.flush();
#ifdef Q_OS_UNIX
    ok = ok && ::fsync(f.handle()) == 0;
#endif
    return ok;
}

int SideFile::Import(LocalDatabase &database, bool outbox, QString *error)
{
    // Renamed first, so a record another program appends meanwhile goes to a new side file
    // instead of being removed unread.
    const QString importing = m_path + QLatin1String(".importing");
    if (!QFileInfo::exists(importing)) {
        if (!QFileInfo::exists(m_path) || !QFile::rename(m_path, importing))
            return 0;
    }
    QFile f(importing);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return 0;
    }
    QList<RunRecord> records;
    int unreadable = 0;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty())
            continue;
        if (const std::optional<RunRecord> record = FromJson(QJsonDocument::fromJson(line).object()))
            records.append(*record);
        else
            ++unreadable;
    }
    f.close();
    if (const std::optional<QSqlError> failed = database.Write(records, outbox)) {
        *error = failed->text();
        return 0;
    }
    QFile::remove(importing);
    if (unreadable > 0)
        *error = QStringLiteral("%1 unreadable line(s) in the side file were dropped").arg(unreadable);
    return int(records.size());
}

} // namespace quillon::records
