#include "records/RecordsFile.h"

#include "records/LocalDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace quillon::records {

namespace {

// The first 16 bytes of every SQLite database file.
constexpr char kSqliteMagic[] = "SQLite format 3";
// Bytes 18 and 19 of the header: 2 when the database is in WAL mode.
constexpr int kWriteVersionOffset = 18;

const QStringList kOurTables {"schema_version", "runs", "transcripts", "outbox"};

} // namespace

QString ReadOnlyUri(const QString &file, bool immutable)
{
    QUrl url = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    url.setQuery(immutable ? QStringLiteral("mode=ro&immutable=1") : QStringLiteral("mode=ro"));
    return url.toString(QUrl::FullyEncoded);
}

RecordsFile CheckRecordsFile(const QString &path)
{
    RecordsFile result;
    QFile file(path);
    if (!file.exists())
        return result;
    if (!file.open(QIODevice::ReadOnly)) {
        result.kind = RecordsFileKind::Unreadable;
        result.detail = file.errorString();
        return result;
    }
    const QByteArray header = file.read(100);
    file.close();
    if (header.isEmpty()) {
        result.kind = RecordsFileKind::Empty;
        return result;
    }
    if (header.size() < 100 || !header.startsWith(QByteArray(kSqliteMagic, sizeof kSqliteMagic))) {
        result.kind = RecordsFileKind::NotDatabase;
        return result;
    }
    // A WAL database nobody has open has no -wal file; a read-only connection would make one
    // (and a -shm) and could not remove them. Read as immutable, SQLite makes neither.
    const bool wal = header[kWriteVersionOffset] == 2;
    const bool immutable = wal && !QFileInfo::exists(path + QLatin1String("-wal"));

    QStringList tables;
    bool read = false;
    const QString name = NewConnectionName("check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(ReadOnlyUri(path, immutable));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=250"));
        if (db.open()) {
            QSqlQuery q(db);
            read = q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
            while (read && q.next())
                tables.append(q.value(0).toString());
            const bool ours = read && QSet<QString>(tables.begin(), tables.end()).contains(
                                          QSet<QString>(kOurTables.begin(), kOurTables.end()));
            if (ours && q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && q.next()
                && !q.isNull(0)) {
                result.kind = RecordsFileKind::Ours;
                result.version = q.value(0).toInt();
            } else if (read && (tables.isEmpty() || tables == QStringList {QStringLiteral("schema_version")})) {
                // No table, or only the version table a first migration cut short leaves: new.
                result.kind = RecordsFileKind::Empty;
            } else if (read) {
                result.kind = RecordsFileKind::Foreign;
                tables.sort();
                result.detail = QStringLiteral("an SQLite database with the tables %1")
                                    .arg(tables.join(QStringLiteral(", ")).left(200));
            }
            if (!read)
                result.detail = q.lastError().text();
        } else {
            result.detail = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!read)
        result.kind = RecordsFileKind::Unreadable;
    return result;
}

} // namespace quillon::records
