/*
 * Moves records from the local outbox to the PostgreSQL server in batches. Each pass reads the
 * oldest outbox rows with their runs, transcripts and measurements, and inserts them on the server
 * in one transaction. Only after that commit are they deleted from the outbox, in one local
 * transaction. The connection is made only once a batch is found, migrates the server's schema,
 * and is dropped on any server failure, so the next Send connects afresh. It is held under this
 * object's own name in Qt's connection registry.
 */
#include "records/CentralOutbox.h"

#include "records/LocalDatabase.h"
#include "records/RecordMeasurements.h"
#include "records/RecordSchema.h"

#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace quillon::records {

namespace {

// Each batch is one server transaction and one local one.
constexpr int kSendBatch = 500;

} // namespace

std::optional<CentralAddress> ParseCentralUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()
        || (parsed.scheme() != QLatin1String("postgresql") && parsed.scheme() != QLatin1String("postgres")))
        return std::nullopt;
    CentralAddress address;
    address.user = parsed.userName();
    address.password = parsed.password();
    address.host = parsed.host();
    address.port = parsed.port(-1);
    address.database = parsed.path().mid(1);
    const QUrlQuery query(parsed);
    if (query.hasQueryItem(QStringLiteral("host")))
        address.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    if (query.hasQueryItem(QStringLiteral("port")))
        address.port = query.queryItemValue(QStringLiteral("port")).toInt();
    if (address.database.isEmpty() || address.database.contains(QLatin1Char('/')))
        return std::nullopt;
    return address;
}

CentralOutbox::CentralOutbox(const QString &url) : m_url(url), m_name(NewConnectionName("central")) {}

CentralOutbox::~CentralOutbox() { Disconnect(); }

std::optional<Problem> CentralOutbox::Connect()
{
    if (m_connected)
        return std::nullopt;
    const std::optional<CentralAddress> address = ParseCentralUrl(m_url);
    if (!address)
        return CentralAddressProblem(m_url);
    // db goes out of scope before removeDatabase, because Qt warns when a connection is removed
    // while a handle to it still lives.
    std::optional<Problem> problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        db.setHostName(address->host);
        if (address->port > 0)
            db.setPort(address->port);
        db.setUserName(address->user);
        db.setPassword(address->password);
        db.setDatabaseName(address->database);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutS));
        if (!db.open()) {
            problem = CentralProblem(m_url, db.lastError().text());
        } else {
            const SchemaCheck check = Migrate(db, Dialect::Postgres);
            // A server schema newer than this build is refused rather than written with older
            // columns.
            if (check.newer)
                problem = CentralProblem(m_url, QStringLiteral("schema version %1 is newer than this build").arg(check.found));
            else if (!check.ok)
                problem = CentralProblem(m_url, check.sqlError.text());
        }
        if (problem)
            db.close();
    }
    if (problem) {
        QSqlDatabase::removeDatabase(m_name);
        return problem;
    }
    m_connected = true;
    return std::nullopt;
}

void CentralOutbox::Disconnect()
{
    if (!m_connected)
        return;
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
    m_connected = false;
}

std::optional<Problem> CentralOutbox::Send(LocalDatabase &local, int *sent)
{
    const QSqlDatabase db = local.Database();
    // Each pass reads the first 500 rows by rowid. Once a batch is sent they are deleted, so the
    // next pass reads the next ones, and an empty read ends the loop.
    for (;;) {
        QList<RunRecord> batch;
        {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral("SELECT %1 FROM outbox o JOIN runs r ON r.run_id = o.run_id "
                                       "LEFT JOIN transcripts t ON t.run_id = o.run_id ORDER BY o.rowid LIMIT %2")
                            .arg(RecordSelectList())
                            .arg(kSendBatch)))
                return LocalProblem(local.File(), q.lastError());
            while (q.next())
                batch.append(RecordFromRow(q));
        }
        // Measurements are loaded before the emptiness check, so a failing measurement read is
        // reported even when nothing is sent.
        if (QString error; !LoadMeasurements(db, batch, &error))
            return LocalProblem(local.File(), QSqlError(error, {}, QSqlError::StatementError));
        if (batch.isEmpty())
            return std::nullopt;
        // When already connected, Connect does nothing.
        if (const std::optional<Problem> problem = Connect())
            return problem;
        std::optional<QSqlError> failed;
        {
            const QSqlDatabase central = QSqlDatabase::database(m_name, false);
            QSqlQuery control(central);
            QSqlQuery run(central);
            QSqlQuery transcript(central);
            QSqlQuery measurement(central);
            bool ok = control.exec(QStringLiteral("BEGIN")) && run.prepare(InsertStatement(ColumnTable::Runs))
                && transcript.prepare(InsertStatement(ColumnTable::Transcripts))
                && measurement.prepare(MeasurementInsertStatement());
            // The loop stops at the first failing exec, and a failed prepare stops it before any
            // insert.
            for (qsizetype i = 0; ok && i < batch.size(); ++i) {
                BindInsert(run, ColumnTable::Runs, batch[i]);
                BindInsert(transcript, ColumnTable::Transcripts, batch[i]);
                ok = run.exec();
                // A run the server already has keeps the measurements it came with.
                const bool inserted = ok && run.numRowsAffected() > 0;
                ok = ok && transcript.exec() && (!inserted || InsertMeasurements(measurement, batch[i]));
            }
            ok = ok && control.exec(QStringLiteral("COMMIT"));
            if (!ok) {
                // The error comes from the first query holding one, in the order run, transcript,
                // measurement, control, and falls back to the connection's own error.
                QSqlError error = run.lastError().isValid() ? run.lastError()
                    : transcript.lastError().isValid()      ? transcript.lastError()
                    : measurement.lastError().isValid()     ? measurement.lastError()
                                                            : control.lastError();
                failed = error.isValid() ? error : central.lastError();
                // Rolled back: the server keeps nothing of this batch, and the outbox still lists
                // it.
                control.exec(QStringLiteral("ROLLBACK"));
            }
        }
        if (failed) {
            Disconnect();
            return CentralProblem(m_url, failed->text());
        }
        // The local rows are deleted only after the server's commit. If this step fails, the batch
        // stays listed and is sent again next time.
        QSqlQuery done(db);
        QSqlQuery remove(db);
        // BEGIN IMMEDIATE takes SQLite's write lock before the first delete.
        bool ok = done.exec(QStringLiteral("BEGIN IMMEDIATE"))
            && remove.prepare(QStringLiteral("DELETE FROM outbox WHERE run_id = ?"));
        for (qsizetype i = 0; ok && i < batch.size(); ++i) {
            remove.addBindValue(RunIdText(batch[i].runId));
            ok = remove.exec();
        }
        // On a failure here *sent is not raised for the batch, although the server already
        // committed it.
        if (!ok || !done.exec(QStringLiteral("COMMIT"))) {
            const QSqlError error = !ok && remove.lastError().isValid() ? remove.lastError() : done.lastError();
            done.exec(QStringLiteral("ROLLBACK"));
            return LocalProblem(local.File(), error);
        }
        *sent += int(batch.size());
    }
}

// 0 also when the count cannot be read, so 0 does not prove the outbox is empty.
int CentralOutbox::Waiting(LocalDatabase &local)
{
    QSqlQuery q(local.Database());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM outbox")) && q.next() ? q.value(0).toInt() : 0;
}

} // namespace quillon::records
