#pragma once
// What a records database holds, read through a connection of its own, as another program would
// read it: for the tests of the store, the writer and the window's records.

#include "records/RecordColumns.h"

#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#include <functional>

namespace quillon::test {

/// The test PostgreSQL server listening on 127.0.0.1 at `port` (database and user postgres).
struct LoopbackPostgres {
    int port = 0;
};

class DatabaseReader {
public:
    DatabaseReader(const QString &driver, const std::function<void(QSqlDatabase &)> &setUp)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_name);
        setUp(db);
        m_open = db.open();
        m_error = db.lastError().text();
    }
    /// The SQLite file `file`.
    explicit DatabaseReader(const QString &file)
        : DatabaseReader(QStringLiteral("QSQLITE"), [&file](QSqlDatabase &db) { db.setDatabaseName(file); })
    {
    }
    explicit DatabaseReader(LoopbackPostgres server)
        : DatabaseReader(QStringLiteral("QPSQL"), [&server](QSqlDatabase &db) {
              db.setHostName(QStringLiteral("127.0.0.1"));
              db.setPort(server.port);
              db.setUserName(QStringLiteral("postgres"));
              db.setDatabaseName(QStringLiteral("postgres"));
          })
    {
    }
    ~DatabaseReader() { QSqlDatabase::removeDatabase(m_name); }
    DatabaseReader(const DatabaseReader &) = delete;
    DatabaseReader &operator=(const DatabaseReader &) = delete;

    bool Open() const { return m_open; }
    QString Error() const { return m_error; }

    QSqlQuery Exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.exec(sql);
        return q;
    }
    /// The first value of the first row; -1 when there is none.
    qint64 Count(const QString &sql)
    {
        QSqlQuery q = Exec(sql);
        return q.next() ? q.value(0).toLongLong() : -1;
    }
    /// Run id -> how many times `table` holds it.
    QMap<QString, int> RunIds(const QString &table)
    {
        QMap<QString, int> ids;
        for (QSqlQuery q = Exec(QStringLiteral("SELECT run_id FROM %1").arg(table)); q.next();)
            ++ids[q.value(0).toString()];
        return ids;
    }
    /// The run ids of `table` in the order they were written (SQLite's row ids).
    QStringList RunIdsInOrder(const QString &table)
    {
        QStringList ids;
        for (QSqlQuery q = Exec(QStringLiteral("SELECT run_id FROM %1 ORDER BY rowid").arg(table)); q.next();)
            ids << q.value(0).toString();
        return ids;
    }
    QString Transcript(const QUuid &id)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.prepare(QStringLiteral("SELECT transcript FROM transcripts WHERE run_id = ?"));
        q.addBindValue(records::RunIdText(id));
        return q.exec() && q.next() ? q.value(0).toString() : QString();
    }

private:
    QString m_name = QUuid::createUuid().toString();
    bool m_open = false;
    QString m_error;
};

/// `runIds` each once, for comparing with DatabaseReader::RunIds.
inline QMap<QString, int> EachOnce(const QList<QUuid> &runIds)
{
    QMap<QString, int> ids;
    for (const QUuid &id : runIds)
        ids[records::RunIdText(id)] = 1;
    return ids;
}

} // namespace quillon::test
