// The local records database: every field read back as stored, one record per run, a writer
// killed mid-write leaves no partial record, and a database that cannot be written sends the
// record to the side file (or memory) with one message, imported exactly once afterwards.

#include "records/DatabaseReader.h"
#include "records/RecordCodec.h"
#include "records/RecordColumns.h"
#include "records/RecordStore.h"
#include "records/SampleRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>

using namespace quillon::records;
using quillon::test::DatabaseReader;
using quillon::test::SampleRecord;
using quillon::test::SampleRecords;

namespace {

// Set in the environment of the child process that writes until it is killed.
constexpr char kWriterFolderVariable[] = "QUILLON_TEST_RECORDS_WRITER";
// Number of the first record the child writes; each round starts 1000 further on, so rounds never
// write the same record.
constexpr char kWriterFirstVariable[] = "QUILLON_TEST_RECORDS_FIRST";

// Big enough that a kill most likely lands inside a write.
RunRecord CrashRecord(int n)
{
    // The transcript is 512 Ki copies of one letter picked by n modulo 26: n = 27 gives 'b'.
    RunRecord r = SampleRecord(n, Outcome::Passed, {}, QStringLiteral("490154203237518"));
    r.transcript = QString(512 * 1024, QChar(u'a' + n % 26));
    return r;
}

// Body of the child process: a line goes to stdout only after Store has returned stored, so the
// parent counts only records that were completely written.
int RunWriter(const QString &folder, int first)
{
    const std::unique_ptr<RecordStore> store = RecordStore::Open(folder);
    QFile out;
    // Unbuffered, so each line reaches the parent at once; with buffering the parent could wait on
    // lines still held in the child when it is killed.
    if (!out.open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    for (int n = first; n < first + 1000; ++n) {
        if (!store->Store(CrashRecord(n)).stored)
            return 1;
        out.write("stored\n");
    }
    return 0;
}

// Three ways the database cannot be written: its file locked by another connection, a file that is
// not a database, and a folder path that is taken by a file.
enum class Fault { Locked, Corrupt, FolderIsAFile };

} // namespace

// Both types are data-column types in the data-driven tests, which needs them registered as
// metatypes.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(quillon::records::RecordFilter)

class RecordStoreTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls init before every test function and every data row, so each starts in an empty
    // temporary folder.
    void init();
    void everyFieldReadBack();
    void oneRecordPerRun();
    void filtersAndSummary();
    void killedWriterLeavesNoPartialRecord();
    void faultKeepsRecordAsideAndImportsOnce_data();
    void faultKeepsRecordAsideAndImportsOnce();
    void newerSchemaIsLeftAlone();
    void walkGivesEachRunItsMeasurements_data();
    void walkGivesEachRunItsMeasurements();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // The logs folder is not created here; RecordStore::Open is left to make it.
    QString Folder() const { return m_dir->filePath(QStringLiteral("logs")); }
    QString File() const { return QDir(Folder()).filePath(QLatin1String(kDatabaseFileName)); }
};

void RecordStoreTest::init() { m_dir = std::make_unique<QTemporaryDir>(); }

void RecordStoreTest::everyFieldReadBack()
{
    const QList<RunRecord> samples = SampleRecords();
    {
        // Scoped so the store is gone before the file is opened again by a second store.
        const std::unique_ptr<RecordStore> store = RecordStore::Open(Folder());
        for (const RunRecord &r : samples) {
            const StoreResult result = store->Store(r);
            // Opened without a central server address, so nothing is ever sent.
            QVERIFY(result.stored && !result.keptAside && !result.sent);
            QVERIFY(result.message.isEmpty());
        }
    }
    RecordStore reopened(File());
    for (const RunRecord &r : samples) {
        // Looked up by a 13-character prefix of the run id text, which exercises Find's prefix
        // matching.
        const std::optional<RunRecord> back = reopened.Find(RunIdText(r.runId).left(13));
        QVERIFY(back);
        // Comparing the field lists first shows which field differs before the whole-record
        // comparison.
        QCOMPARE(ToFields(*back), ToFields(r));
        QCOMPARE(*back, r);
    }
    QCOMPARE(reopened.List({}).size(), samples.size());
}

void RecordStoreTest::oneRecordPerRun()
{
    const std::unique_ptr<RecordStore> store = RecordStore::Open(Folder());
    RunRecord run = SampleRecord(1, Outcome::Passed, {}, QStringLiteral("490154203237518"));
    // The run is stored with an empty bench; the last check shows the stored copy has one anyway.
    run.bench.clear();
    QVERIFY(store->Store(run).stored);
    RunRecord again = run;
    again.outcome = Outcome::Failed;
    QVERIFY(store->Store(again).stored); // the same run id twice: the first one stands
    // A different run, which must add a second record.
    QVERIFY(store->Store(RunRecord::Begin()).stored);

    const QList<RunRecord> all = store->List({});
    QCOMPARE(all.size(), 2);
    const std::optional<RunRecord> kept = store->Find(RunIdText(run.runId));
    QVERIFY(kept);
    QCOMPARE(kept->outcome, Outcome::Passed);
    QVERIFY(!kept->bench.isEmpty());
}

void RecordStoreTest::filtersAndSummary()
{
    const std::unique_ptr<RecordStore> store = RecordStore::Open(Folder());
    QVERIFY(store->StoreAll(SampleRecords()).stored);

    RecordFilter failed;
    failed.outcome = Outcome::Failed;
    // Counts follow SampleRecords: three failed runs and two runs of this IMEI.
    QCOMPARE(store->List(failed).size(), 3);
    RecordFilter imei;
    imei.imei = QStringLiteral("356938035643809");
    QCOMPARE(store->List(imei).size(), 2);
    RecordFilter window; // samples start one minute apart from 08:31
    window.since = QDateTime(QDate(2026, 12, 9), QTime(8, 33), Qt::UTC);
    window.until = QDateTime(QDate(2026, 12, 9), QTime(8, 36), Qt::UTC);
    // The limit keeps the two newest runs within the window, newest first, so sample 5 comes
    // first.
    window.limit = 2;
    const QList<RunRecord> latest = store->List(window);
    QCOMPARE(latest.size(), 2);
    QCOMPARE(latest[0].runId, SampleRecord(5, Outcome::CutShort, {}, {}).runId);

    const std::optional<Summary> s = store->Summarize({});
    QVERIFY(s);
    // Seven runs: three passed, three failed and one cut short.
    QCOMPARE(s->runs, 7);
    QCOMPARE(s->passed, 3);
    QCOMPARE(s->failed, 3);
    QCOMPARE(s->cutShort, 1);
    QCOMPARE(s->units, 3);
    QCOMPARE(s->unitsPassed, 3);
    QCOMPARE(s->withoutImei, 3);
    QCOMPARE(s->failures.size(), 2);
    QCOMPARE(s->failures[0].text, QStringLiteral("SIM卡读卡出错，请检查SIM卡"));
    QCOMPARE(s->failures[0].runs, 2);
    QCOMPARE(s->cuts.size(), 1);
    QCOMPARE(s->repeated.size(), 1);
    QCOMPARE(s->repeated[0].imei, QStringLiteral("356938035643809"));
    QCOMPARE(s->repeated[0].runs, 2);
    QCOMPARE(s->repeated[0].passed, 1);
    QCOMPARE(s->repeated[0].lastOutcome, QStringLiteral("fail"));
}

void RecordStoreTest::killedWriterLeavesNoPartialRecord()
{
    int reported = 0;
    for (int round = 0; round < 3; ++round) {
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kWriterFolderVariable, Folder());
        // Round 0 writes from 0, round 1 from 1000 and round 2 from 2000.
        env.insert(kWriterFirstVariable, QString::number(round * 1000));
        writer.setProcessEnvironment(env);
        // The child is this same executable; main sees the environment variable and runs RunWriter
        // instead of the tests.
        writer.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(writer.waitForStarted());
        // Killed (SIGKILL) after a few complete records, most likely in the middle of the next.
        const int before = reported;
        while (reported < before + 3) {
            QVERIFY(writer.waitForReadyRead(60000));
            // One read may bring several lines, so reported can pass before + 3.
            reported += int(writer.readAll().count('\n'));
        }
        // On Unix, QProcess::kill sends SIGKILL, so the child gets no chance to finish or roll
        // back a write itself.
        writer.kill();
        QVERIFY(writer.waitForFinished());
    }

    DatabaseReader db(File());
    QSqlQuery check = db.Exec(QStringLiteral("PRAGMA integrity_check"));
    QVERIFY(check.next());
    QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
    // A run never exists without its transcript, so both rows must be written in one transaction.
    QCOMPARE(db.Count(QStringLiteral("SELECT COUNT(*) FROM runs r LEFT JOIN transcripts t USING (run_id) "
                                     "WHERE t.run_id IS NULL")),
             0);
    RecordStore store(File());
    const QList<RunRecord> kept = store.List({});
    // Every reported record must be there; the one interrupted by the kill may be there too, but
    // then whole.
    QVERIFY(kept.size() >= reported);
    QSet<QUuid> seen;
    for (const RunRecord &r : kept) {
        // n is recovered from the stored duration; the full comparison with CrashRecord(n) then
        // checks every field, the 512 KiB transcript included.
        const int n = int(r.durationMs - 4081);
        QCOMPARE(r, CrashRecord(n));
        seen.insert(r.runId);
    }
    // No run id appears twice among the kept records.
    QCOMPARE(seen.size(), kept.size());
}

void RecordStoreTest::faultKeepsRecordAsideAndImportsOnce_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("messageSays");
    QTest::addColumn<bool>("sideFile");
    QTest::newRow("locked by another program") << Fault::Locked << QStringLiteral("占用") << true;
    QTest::newRow("not a database") << Fault::Corrupt << QStringLiteral("损坏") << true;
    QTest::newRow("folder cannot be made") << Fault::FolderIsAFile << QStringLiteral("文件夹") << false;
}

void RecordStoreTest::faultKeepsRecordAsideAndImportsOnce()
{
    QFETCH(Fault, fault);
    QFETCH(QString, messageSays);
    QFETCH(bool, sideFile);
    const QList<RunRecord> samples = SampleRecords();
    std::unique_ptr<RecordStore> store = RecordStore::Open(Folder());
    // One record is stored normally before the fault is set up.
    QVERIFY(store->Store(samples[0]).stored);

    std::optional<DatabaseReader> holder;
    if (fault == Fault::Locked) {
        holder.emplace(File());
        // BEGIN IMMEDIATE takes SQLite's write lock and keeps it for as long as holder lives.
        QVERIFY(holder->Exec(QStringLiteral("BEGIN IMMEDIATE")).isActive());
    } else {
        store.reset(); // lets go of the file before it is replaced
        QVERIFY(QDir(Folder()).removeRecursively());
        if (fault == Fault::Corrupt)
            QVERIFY(QDir().mkpath(Folder()));
        // For Corrupt the database file becomes 8192 bytes of 'x'; for FolderIsAFile the logs
        // folder path itself becomes that file, so neither the database nor a side file can be
        // made.
        QFile garbage(fault == Fault::Corrupt ? File() : Folder());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'x'));
        store = RecordStore::Open(Folder());
    }
    RecordStore &s = *store;

    const StoreResult first = s.Store(samples[1]);
    QVERIFY(!first.stored && first.keptAside);
    QVERIFY2(first.message.contains(messageSays), qPrintable(first.message));
    const StoreResult second = s.Store(samples[2]);
    QVERIFY(!second.stored && second.keptAside);
    QCOMPARE(second.message, QString()); // the same problem is told once
    // With the folder path taken by a file no side file can exist, so the records are held in
    // memory only.
    QCOMPARE(QFile::exists(s.SideFile()), sideFile);

    // The technician fixes it.
    holder.reset();
    if (fault != Fault::Locked) {
        // Removing the garbage lets the store create a fresh database, and for FolderIsAFile also
        // the folder; the side file still waits until the next write.
        QVERIFY(QFile::remove(fault == Fault::Corrupt ? File() : Folder()));
        if (sideFile)
            QVERIFY(QFile::exists(s.SideFile()));
    }
    // This write imports the records kept aside and then removes the side file.
    const StoreResult third = s.Store(samples[3]);
    QVERIFY(third.stored);
    QCOMPARE(third.message, QString());
    QVERIFY(!QFile::exists(s.SideFile()));

    // Everything kept aside was already imported by the third write, so a sync finds nothing left.
    QCOMPARE(s.Sync().imported, 0);
    QSet<QUuid> ids;
    for (const RunRecord &r : s.List({})) {
        QVERIFY(!ids.contains(r.runId));
        ids.insert(r.runId);
    }
    QSet<QUuid> expected {samples[1].runId, samples[2].runId, samples[3].runId};
    // Only the lock leaves the first database in place; the other faults deleted it together with
    // samples[0].
    if (fault == Fault::Locked)
        expected.insert(samples[0].runId);
    QCOMPARE(ids, expected);
}

void RecordStoreTest::newerSchemaIsLeftAlone()
{
    {
        const std::unique_ptr<RecordStore> store = RecordStore::Open(Folder());
        QVERIFY(store->Store(SampleRecords()[0]).stored);
    }
    {
        DatabaseReader db(File());
        // A version one above kSchemaVersion stands for a database from a newer build.
        db.Exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(kSchemaVersion + 1));
    }
    const std::unique_ptr<RecordStore> store = RecordStore::Open(Folder());
    const StoreResult result = store->Store(SampleRecords()[1]);
    // The store refuses to write into the newer schema and keeps the record aside; the row count
    // and version below show the file was not touched.
    QVERIFY(!result.stored && result.keptAside);
    QVERIFY2(result.message.contains(QStringLiteral("更新版本")), qPrintable(result.message));
    DatabaseReader db(File());
    QCOMPARE(db.Count(QStringLiteral("SELECT COUNT(*) FROM runs")), 1);
    QCOMPARE(db.Count(QStringLiteral("SELECT version FROM schema_version")), kSchemaVersion + 1);
}

void RecordStoreTest::walkGivesEachRunItsMeasurements_data()
{
    QTest::addColumn<QString>("schema"); // "current", "older" (read as it is), "older, migrated"
    QTest::addColumn<RecordFilter>("filter");
    RecordFilter failed;
    failed.outcome = Outcome::Failed;
    RecordFilter window;
    window.since = QDateTime(QDate(2026, 12, 9), QTime(8, 33, 0, 123), Qt::UTC);
    window.until = QDateTime(QDate(2026, 12, 9), QTime(8, 37), Qt::UTC);
    RecordFilter imei;
    imei.imei = QStringLiteral("356938035643809");
    RecordFilter lte;
    lte.plan = SampleRecord(1, Outcome::Passed, {}, {}).planName;
    RecordFilter bare; // the report's walk
    // The transcripts flag is false here, so the walk returns records without transcripts.
    bare.transcripts = false;
    for (const QString &schema : {QStringLiteral("current"), QStringLiteral("older"), QStringLiteral("older, migrated")}) {
        QTest::newRow(qPrintable(schema + QStringLiteral(": all"))) << schema << RecordFilter {};
        QTest::newRow(qPrintable(schema + QStringLiteral(": failed"))) << schema << failed;
        QTest::newRow(qPrintable(schema + QStringLiteral(": time window"))) << schema << window;
        QTest::newRow(qPrintable(schema + QStringLiteral(": one IMEI"))) << schema << imei;
        QTest::newRow(qPrintable(schema + QStringLiteral(": one plan"))) << schema << lte;
        QTest::newRow(qPrintable(schema + QStringLiteral(": without transcripts"))) << schema << bare;
    }
}

// The walk merges the runs with their measurements read in its own order: each run gets its own
// rows whatever order they were stored in, runs of one start time included, and whatever the
// filter leaves out.
void RecordStoreTest::walkGivesEachRunItsMeasurements()
{
    QFETCH(QString, schema);
    QFETCH(RecordFilter, filter);
    QList<RunRecord> records = SampleRecords();
    // Twins of samples 3 and 4 (4 twice) get fresh run ids and their own measurements, so several
    // runs share one start time.
    for (int n : {3, 4, 4}) { // same start times as others, other run ids
        RunRecord twin = SampleRecord(n, Outcome::Failed, QStringLiteral("读取IMEI号出错"), QStringLiteral("356938035643809"));
        twin.runId = QUuid::createUuid();
        twin.measurements = quillon::test::SampleMeasurements(n + 10);
        records.append(twin);
    }
    std::reverse(records.begin(), records.end()); // stored newest first, walked oldest first
    {
        const std::unique_ptr<RecordStore> store = RecordStore::Open(Folder());
        // All but records[0], which is kept back to be stored after reopening.
        QVERIFY(store->StoreAll(records.mid(1)).stored);
    }
    if (schema != QLatin1String("current")) {
        DatabaseReader db(File());
        // Dropping the index, the started_at column and the version number makes the file look
        // like the version 2 schema.
        db.Exec(QStringLiteral("DROP INDEX measurements_started"));
        db.Exec(QStringLiteral("ALTER TABLE measurements DROP COLUMN started_at"));
        db.Exec(QStringLiteral("UPDATE schema_version SET version = 2"));
        QCOMPARE(db.Count(QStringLiteral("SELECT version FROM schema_version")), 2);
    }
    const std::unique_ptr<RecordStore> store = RecordStore::Open(Folder());
    // Under "older" nothing is written, so the file stays unmigrated; the other cases store
    // records[0], which migrates the version 2 file.
    if (schema != QLatin1String("older"))
        QVERIFY(store->Store(records[0]).stored);

    QList<RunRecord> expected = store->List(filter); // measurements sought by run id
    auto walkOrder = [](const RunRecord &a, const RunRecord &b) {
        // Walk order is start time text, then run id text, which separates the twins that share a
        // start time.
        return std::pair(TimeText(a.startedAt), RunIdText(a.runId)) < std::pair(TimeText(b.startedAt), RunIdText(b.runId));
    };
    std::sort(expected.begin(), expected.end(), walkOrder);
    QList<RunRecord> walked;
    QString error;
    QVERIFY2(store->ForEach(filter, [&](const RunRecord &r) { walked.append(r); }, &error), qPrintable(error));
    QCOMPARE(walked, expected);
    qsizetype measurements = 0;
    for (const RunRecord &r : std::as_const(walked)) {
        measurements += r.measurements.size();
        // A transcript comes back empty exactly when the filter asks for none, which relies on
        // every sample having a transcript.
        QCOMPARE(r.transcript.isEmpty(), !filter.transcripts);
    }
    // Guards against the comparison passing because no run had any measurements.
    QVERIFY(measurements > 0);
}

// One executable serves both as the test runner and as the crash writer that
// killedWriterLeavesNoPartialRecord starts.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kWriterFolderVariable))
        return RunWriter(qEnvironmentVariable(kWriterFolderVariable), qEnvironmentVariableIntValue(kWriterFirstVariable));
    RecordStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_record_store.moc"
