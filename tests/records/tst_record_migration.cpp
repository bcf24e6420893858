// Databases of the first schema as that build left them (fixtures/README.md): the local SQLite
// file and the central PostgreSQL are migrated when next written, and every record they held
// reads back as it was, beside new records that carry a plan and measurements.

#include "records/DatabaseReader.h"
#include "records/RecordCodec.h"
#include "records/RecordStore.h"
#include "records/SampleRecords.h"
#include "support/PostgresServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace quillon::records;
using quillon::test::DatabaseReader;
using quillon::test::PostgresServer;
using quillon::test::SampleRecord;

namespace {

// The fixtures folder comes from a build-time definition; cleanupTestCase checks that nothing
// under it was changed by any test here.
const QString kFixtures = QStringLiteral(QUILLON_RECORDS_FIXTURES);

// Hashes the whole file with SHA-256, or returns an empty array when the file cannot be opened, so
// initTestCase's emptiness check also catches a missing fixture.
QByteArray FileHash(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// A copy of the SQLite fixture as the database of `folder`; the fixture itself is never opened.
QString CopyFixture(const QString &folder)
{
    // The folder may not exist yet, and QFile::copy below does not create it; each test passes its
    // own subfolder so the copy never meets an existing file.
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QLatin1String(kDatabaseFileName));
    QFile::copy(kFixtures + QStringLiteral("/records-v1.sqlite"), file);
    // Owner read and write are set so the store can migrate the copy in place even if the
    // fixture's own permissions came along with it.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    return file;
}

// What the first schema says of each run, read with plain SQL: run id -> outcome, diagnosis,
// IMEI, transcript.
QMap<QString, QStringList> RawRuns(DatabaseReader &db)
{
    // Keyed by run id text, so the comparison ignores row order; the inner join leaves out any run
    // that has no transcript row.
    QMap<QString, QStringList> runs;
    for (QSqlQuery q = db.Exec(QStringLiteral("SELECT r.run_id, r.outcome, r.diagnosis, r.imei, t.transcript "
                                              "FROM runs r JOIN transcripts t ON t.run_id = r.run_id"));
         q.next();)
        runs.insert(q.value(0).toString(),
                    {q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString()});
    return runs;
}

// The same four values RawRuns reads, with the outcome turned into the name the database stores,
// so a RunRecord compares directly against a raw row.
QStringList RawOf(const RunRecord &r) { return {OutcomeName(r.outcome), r.diagnosis, r.imei, r.transcript}; }

// Seventeen significant digits make every double round-trip exactly, and an absent value prints as
// "null", so a missing limit never looks equal to 0.
QString NumberText(const std::optional<double> &n) { return n ? QString::number(*n, 'g', 17) : QStringLiteral("null"); }
QString NumberText(const QVariant &v) { return v.isNull() ? QStringLiteral("null") : QString::number(v.toDouble(), 'g', 17); }

// A run's measurements as the database holds them, one line each.
QStringList StoredMeasurements(DatabaseReader &db, const QUuid &runId)
{
    // One '|'-joined line per row in ordinal order, in the same column order as MeasurementLines,
    // so the two lists compare line for line.
    QStringList lines;
    for (QSqlQuery q = db.Exec(QStringLiteral("SELECT ordinal, name, value, number, units, low, high, marginal, "
                                              "limits, verdict, diagnosis FROM measurements WHERE run_id = '%1' "
                                              "ORDER BY ordinal").arg(RunIdText(runId)));
         q.next();)
        lines << QStringList {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), NumberText(q.value(3)),
                              q.value(4).toString(), NumberText(q.value(5)), NumberText(q.value(6)),
                              NumberText(q.value(7)), q.value(8).toString(), q.value(9).toString(),
                              q.value(10).toString()}.join(QLatin1Char('|'));
    return lines;
}

QStringList MeasurementLines(const RunRecord &r)
{
    QStringList lines;
    // Ordinals are expected to start at 1 and follow the list order: the first measurement becomes
    // a line starting "1|".
    for (qsizetype i = 0; i < r.measurements.size(); ++i) {
        const Measurement &m = r.measurements[i];
        // The marginal value is passed through std::optional<double> so it is printed by the same
        // overload as the other numbers.
        lines << QStringList {QString::number(i + 1), m.name, m.value, NumberText(m.number), m.units,
                              NumberText(m.low), NumberText(m.high), NumberText(std::optional<double>(m.marginal)), m.limits,
                              MeasurementVerdictName(m.verdict), m.diagnosis}.join(QLatin1Char('|'));
    }
    return lines;
}

} // namespace

// Each test works on its own copy of a first-schema database and checks that the migration keeps
// every old row unchanged.
class RecordMigration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void localDatabaseKeepsEveryRecord();
    void sideFileLineOfTheFirstSchemaImports();
    void centralDatabaseKeepsEveryRecord();

private:
    // Shared by the three tests, which keep apart by using the subfolders local, aside and bench.
    QTemporaryDir m_dir;
    QByteArray m_fixtureHash;
};

void RecordMigration::initTestCase()
{
    // Taken before any test runs, so cleanupTestCase can prove the fixture itself was never
    // written.
    m_fixtureHash = FileHash(kFixtures + QStringLiteral("/records-v1.sqlite"));
    QVERIFY(!m_fixtureHash.isEmpty());
}

void RecordMigration::cleanupTestCase()
{
    QCOMPARE(FileHash(kFixtures + QStringLiteral("/records-v1.sqlite")), m_fixtureHash);
    // SQLite in WAL mode leaves a -wal file next to a database it has written to, so its absence
    // is further evidence that the fixture was never opened as a database.
    QVERIFY(!QFile::exists(kFixtures + QStringLiteral("/records-v1.sqlite-wal")));
}

void RecordMigration::localDatabaseKeepsEveryRecord()
{
    const QString file = CopyFixture(m_dir.filePath(QStringLiteral("local")));
    QMap<QString, QStringList> raw;
    {
        // Scoped so the reader closes the file before the store opens it.
        DatabaseReader v1(file);
        QVERIFY2(v1.Open(), qPrintable(v1.Error()));
        QCOMPARE(v1.Count(QStringLiteral("SELECT MAX(version) FROM schema_version")), 1);
        raw = RawRuns(v1);
    }
    QCOMPARE(raw.size(), 8);

    // Only reading and then storing happen below; the store is expected to migrate on its first
    // write, not on this construction.
    RecordStore store(file);
    // Listed before the first write, so these records are read through the first schema as it
    // stands.
    const QList<RunRecord> before = store.List({});
    QCOMPARE(before.size(), raw.size());
    const RunRecord fresh = SampleRecord(1, Outcome::Passed, {}, QStringLiteral("356938035643809"));
    QVERIFY(!fresh.measurements.isEmpty());
    // This first write migrates the file to kSchemaVersion.
    const StoreResult stored = store.Store(fresh);
    QVERIFY2(stored.stored && stored.message.isEmpty(), qPrintable(stored.message));

    DatabaseReader v2(file);
    QVERIFY(v2.Open());
    QCOMPARE(v2.Count(QStringLiteral("SELECT MAX(version) FROM schema_version")), kSchemaVersion);
    // All eight migrated runs carry empty plan columns rather than NULL.
    QCOMPARE(v2.Count(QStringLiteral("SELECT COUNT(*) FROM runs WHERE plan_name = '' AND plan_hash = ''")), 8);
    QCOMPARE(v2.Count(QStringLiteral("SELECT COUNT(*) FROM outbox")), 1); // still waits for the central server
    QList<RunRecord> after = store.List({});
    QCOMPARE(after.size(), raw.size() + 1);
    QCOMPARE(after.takeLast(), fresh); // started before the fixture's runs
    QCOMPARE(after, before);
    for (const RunRecord &r : std::as_const(after)) {
        // Each old run, read through the store, must hold the same outcome, diagnosis, IMEI and
        // transcript as the raw SQL read of the first schema.
        QCOMPARE(RawOf(r), raw.value(RunIdText(r.runId)));
        QVERIFY(r.planName.isEmpty() && r.measurements.isEmpty());
    }
    // Only the fresh record has measurements, and they must be stored exactly as MeasurementLines
    // spells them.
    QCOMPARE(StoredMeasurements(v2, fresh.runId), MeasurementLines(fresh));

    const std::optional<Summary> summary = store.Summarize({});
    QVERIFY(summary);
    // Runs are grouped by plan: the eight migrated runs fall under the empty plan, the fresh one
    // under its own.
    QCOMPARE(summary->plans.size(), 2);
    QCOMPARE(summary->plans[0].plan, QString());
    QCOMPARE(summary->plans[0].runs, 8);
    QCOMPARE(summary->plans[1].plan, QStringLiteral("lte"));
}

void RecordMigration::sideFileLineOfTheFirstSchemaImports()
{
    // A line an older build kept aside while the database could not be written: no plan
    // columns, no measurements.
    const QString file = CopyFixture(m_dir.filePath(QStringLiteral("aside")));
    // Built with the current codec, then stripped below to the first schema's keys.
    RunRecord older = SampleRecord(2, Outcome::Failed, QStringLiteral("SIM卡读卡出错，请检查SIM卡"), {});
    QJsonObject line = ToJson(older);
    // Checking that each key was actually removed keeps the line from silently keeping a key if
    // ToJson ever stops writing it.
    for (const char *key : {"plan_name", "plan_version", "plan_hash", "measurements"})
        QVERIFY(line.take(QLatin1String(key)) != QJsonValue::Undefined);
    // The side file sits next to the database file, named by appending kSideFileSuffix.
    QFile side(file + QLatin1String(kSideFileSuffix));
    QVERIFY(side.open(QIODevice::WriteOnly));
    side.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    side.close();

    RecordStore store(file);
    // Sync reads the side file and imports its one line into the migrated database.
    QCOMPARE(store.Sync().imported, 1);
    const std::optional<RunRecord> back = store.Find(RunIdText(older.runId));
    QVERIFY(back);
    // Equality holds only if reading a line without the stripped keys yields the values older had
    // for them.
    QCOMPARE(*back, older);
    // The fixture's eight runs plus the one imported line.
    QCOMPARE(store.List({}).size(), 9);
}

void RecordMigration::centralDatabaseKeepsEveryRecord()
{
    PostgresServer server;
    QVERIFY2(server.Valid() && server.Start(), qPrintable(server.Error()));
    DatabaseReader central(QStringLiteral("QPSQL"), [&](QSqlDatabase &db) {
        db.setHostName(server.SocketFolder());
        db.setPort(server.Port());
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("postgres"));
    });
    QVERIFY2(central.Open(), qPrintable(central.Error()));
    QFile dump(kFixtures + QStringLiteral("/central-v1.sql"));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    // The whole dump goes through in a single Exec; any error in it fails here.
    const QSqlQuery load = central.Exec(QString::fromUtf8(dump.readAll()));
    QVERIFY2(!load.lastError().isValid(), qPrintable(load.lastError().text()));
    central.Exec(QStringLiteral("RESET search_path")); // the dump empties it for its own session
    const QMap<QString, QStringList> raw = RawRuns(central);
    QCOMPARE(raw.size(), 3);

    // The fixture's local database still holds a run for the central server in its outbox.
    const QString folder = m_dir.filePath(QStringLiteral("bench"));
    // The returned path is not needed, because RecordStore::Open below takes the folder.
    CopyFixture(folder);
    const std::unique_ptr<RecordStore> store = RecordStore::Open(folder, server.Url());
    const RunRecord fresh = SampleRecord(3, Outcome::Passed, {}, QStringLiteral("356938035643801"));
    const StoreResult stored = store->Store(fresh);
    // Storing triggers the migration of both databases and a send of both the fresh run and the
    // one the fixture's outbox held.
    QVERIFY2(stored.sent && stored.message.isEmpty(), qPrintable(stored.message + server.Log()));
    QCOMPARE(store->Waiting(), 0);

    QCOMPARE(central.Count(QStringLiteral("SELECT MAX(version) FROM schema_version")), kSchemaVersion);
    const QMap<QString, QStringList> now = RawRuns(central);
    // Three runs from the dump, one from the fixture's outbox, and the fresh one.
    QCOMPARE(now.size(), 5);
    for (auto it = raw.cbegin(); it != raw.cend(); ++it)
        QCOMPARE(now.value(it.key()), it.value());
    QCOMPARE(now.value(RunIdText(fresh.runId)), RawOf(fresh));
    // Only the fresh run has a plan, so the migrated and re-sent runs all kept empty plan columns.
    QCOMPARE(central.Count(QStringLiteral("SELECT COUNT(*) FROM runs WHERE plan_name = 'lte'")), 1);
    QCOMPARE(StoredMeasurements(central, fresh.runId), MeasurementLines(fresh));
    // The measurements table holds nothing but the fresh run's rows: migrated and re-sent runs add
    // none.
    QCOMPARE(central.Count(QStringLiteral("SELECT COUNT(*) FROM measurements")), fresh.measurements.size());
}

QTEST_GUILESS_MAIN(RecordMigration)
#include "tst_record_migration.moc"
