#include "records/LocalDatabase.h"

#include "records/RecordMeasurements.h"
#include "records/RecordSchema.h"
#include "records/RecordStore.h"
#include "records/RecordsFile.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

namespace quillon::records {

namespace {

// A writer waits this long for another program's transaction (the tool's sync) before it
// counts the database as locked: longer than any one write takes.
constexpr int kBusyTimeoutMs = 250;

QSqlError Rollback(QSqlQuery &control, const QSqlError &error)
{
    control.exec(QStringLiteral("ROLLBACK"));
    return error;
}

} // namespace

QString NewConnectionName(const char *kind)
{
    static std::atomic<int> counter {0};
    return QStringLiteral("quillon-records-%1-%2").arg(QLatin1String(kind)).arg(++counter);
}

LocalDatabase::LocalDatabase(const QString &file) : m_file(file), m_name(NewConnectionName("local")) {}

LocalDatabase::~LocalDatabase() { Close(); }

std::optional<Problem> LocalDatabase::Open()
{
    if (m_open && !m_readOnly)
        return std::nullopt;
    Close();
    // Only ours or a new one is created or migrated: a writer never turns another program's
    // file into a records database.
    const RecordsFile found = CheckRecordsFile(m_file);
    if (found.kind == RecordsFileKind::Foreign)
        return ForeignDatabaseProblem(m_file, found.detail);
    if (found.kind == RecordsFileKind::NotDatabase)
        return NotDatabaseProblem(m_file);
    const QFileInfo info(m_file);
    if (!QDir().mkpath(info.absolutePath()))
        return FolderProblem(info.absolutePath());
    std::optional<Problem> problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(m_file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open()) {
            problem = LocalProblem(m_file, db.lastError());
        } else {
            QSqlQuery q(db);
            // WAL: a commit appends to the log and readers (the tool) never block the writer;
            // FULL syncs each commit, so a power loss keeps every record the caller was told of.
            // A small page cache: a writer touches the last pages of the table and its index,
            // and a scan is served by the system's file cache; SQLite's default 2 MB would
            // fill over a station's first thousand runs and read as growth.
            if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))
                || !q.exec(QStringLiteral("PRAGMA synchronous=FULL"))
                || !q.exec(QStringLiteral("PRAGMA cache_size=-256"))) {
                problem = LocalProblem(m_file, q.lastError());
            } else {
                const SchemaCheck check = Migrate(db, Dialect::Sqlite);
                if (check.newer)
                    problem = NewerDatabaseProblem(m_file, check.found);
                else if (!check.ok)
                    problem = LocalProblem(m_file, check.sqlError);
            }
        }
        if (problem)
            db.close();
    }
    if (problem) {
        QSqlDatabase::removeDatabase(m_name);
        return problem;
    }
    m_open = true;
    m_readOnly = false;
    return std::nullopt;
}

std::optional<Problem> LocalDatabase::OpenReadOnly()
{
    if (m_open)
        return std::nullopt;
    const RecordsFile found = CheckRecordsFile(m_file);
    switch (found.kind) {
    case RecordsFileKind::Missing:
        return MissingDatabaseProblem(m_file);
    case RecordsFileKind::Empty:
        return ForeignDatabaseProblem(m_file, QStringLiteral("empty"));
    case RecordsFileKind::Foreign:
        return ForeignDatabaseProblem(m_file, found.detail);
    case RecordsFileKind::NotDatabase:
        return NotDatabaseProblem(m_file);
    case RecordsFileKind::Unreadable:
        return UnreadableDatabaseProblem(m_file, found.detail);
    case RecordsFileKind::Ours:
        if (found.version > kSchemaVersion)
            return NewerDatabaseProblem(m_file, found.version);
        break;
    }
    std::optional<Problem> problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(ReadOnlyUri(m_file, false));
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open()) {
            problem = LocalProblem(m_file, db.lastError());
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA cache_size=-256")))
                problem = LocalProblem(m_file, q.lastError());
            // A walk over every record (export, the report) reads the measurements in the runs'
            // order, all over the file: mapped, those reads cost no copy (100 000 records: the
            // report and the export half a second faster). Nothing is written through it.
            else if (!q.exec(QStringLiteral("PRAGMA mmap_size=268435456")))
                problem = LocalProblem(m_file, q.lastError());
        }
        if (problem)
            db.close();
    }
    if (problem) {
        QSqlDatabase::removeDatabase(m_name);
        return problem;
    }
    m_open = true;
    m_readOnly = true;
    return std::nullopt;
}

void LocalDatabase::Close()
{
    if (!m_open)
        return;
    m_insertRun.reset();
    m_insertTranscript.reset();
    m_insertOutbox.reset();
    m_insertMeasurement.reset();
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
    m_open = false;
}

QSqlDatabase LocalDatabase::Database() const { return QSqlDatabase::database(m_name, false); }

std::optional<QSqlError> LocalDatabase::Prepare()
{
    if (m_insertRun)
        return std::nullopt;
    const QSqlDatabase db = Database();
    m_insertRun.emplace(db);
    m_insertTranscript.emplace(db);
    m_insertOutbox.emplace(db);
    m_insertMeasurement.emplace(db);
    for (auto &[query, sql] : {std::pair {&*m_insertRun, InsertStatement(ColumnTable::Runs)},
                               std::pair {&*m_insertTranscript, InsertStatement(ColumnTable::Transcripts)},
                               std::pair {&*m_insertMeasurement, MeasurementInsertStatement()},
                               std::pair {&*m_insertOutbox, QStringLiteral("INSERT INTO outbox (run_id) VALUES (?) "
                                                                           "ON CONFLICT (run_id) DO NOTHING")}}) {
        if (!query->prepare(sql)) {
            const QSqlError error = query->lastError();
            m_insertRun.reset();
            m_insertTranscript.reset();
            m_insertOutbox.reset();
            m_insertMeasurement.reset();
            return error;
        }
    }
    return std::nullopt;
}

std::optional<QSqlError> LocalDatabase::Write(const QList<RunRecord> &records, bool outbox)
{
    if (const std::optional<QSqlError> error = Prepare())
        return error;
    QSqlQuery control(Database());
    if (!control.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return control.lastError();
    for (const RunRecord &r : records) {
        BindInsert(*m_insertRun, ColumnTable::Runs, r);
        if (!m_insertRun->exec())
            return Rollback(control, m_insertRun->lastError());
        const bool inserted = m_insertRun->numRowsAffected() > 0;
        BindInsert(*m_insertTranscript, ColumnTable::Transcripts, r);
        if (!m_insertTranscript->exec())
            return Rollback(control, m_insertTranscript->lastError());
        // A run id already stored keeps the measurements it came with.
        if (inserted && !InsertMeasurements(*m_insertMeasurement, r))
            return Rollback(control, m_insertMeasurement->lastError());
        if (inserted && outbox) {
            m_insertOutbox->addBindValue(RunIdText(r.runId));
            if (!m_insertOutbox->exec())
                return Rollback(control, m_insertOutbox->lastError());
        }
    }
    if (!control.exec(QStringLiteral("COMMIT")))
        return Rollback(control, control.lastError());
    return std::nullopt;
}

} // namespace quillon::records
