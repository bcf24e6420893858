// quillon-records as other tools and people use it: export read back by a CSV reader and a JSON
// parser gives the stored values, list filters, summary figures, and command-line mistakes; read
// commands leave a file that is not ours byte for byte as it was; CSV cells a spreadsheet would
// evaluate; one sync takes everything an interrupted import left.

#include "records/CsvReader.h"
#include "records/RecordCodec.h"
#include "records/RecordStore.h"
#include "records/SampleRecords.h"
#include "support/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QCryptographicHash>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace quillon::records;
using quillon::test::ReadCsv;
using quillon::test::SampleRecord;
using quillon::test::SampleRecords;

namespace {

// Outcome of one tool run. exitCode stays -1 and both outputs stay empty when the process does not
// finish in time. out is kept as raw bytes so CSV and JSON are parsed exactly as written, while
// err is decoded from UTF-8 so messages can be searched as text.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Files that are not a records database, as other programs leave them.
enum class Foreign { WalDatabase, JournalDatabase, TablelessDatabase, EmptyFile, TextFile };

// Builds a file of the given kind at path. The two plain-file kinds are written directly. The
// three database kinds go through a named Qt SQLite connection that is closed and removed before
// returning, so no open handle is left to touch the file during the later byte snapshot.
void MakeForeign(const QString &path, Foreign kind)
{
    if (kind == Foreign::EmptyFile || kind == Foreign::TextFile) {
        // The text file holds one CSV-like heading with a CRLF ending; the empty file has zero
        // bytes.
        quillon::testing::WriteAll(path, kind == Foreign::TextFile ? QByteArray("run_id,outcome\r\n") : QByteArray());
        return;
    }
    {
        // The connection lives in its own block so this QSqlDatabase handle is destroyed before
        // removeDatabase below; Qt warns when a connection is removed while a handle to it still
        // exists.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Only the WAL kind changes the journal mode. The journal kind keeps SQLite's default
        // rollback journal, so these two kinds differ only in that mode, and both get a runs table
        // holding another program's row.
        if (kind == Foreign::WalDatabase)
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        // A name of ours among theirs: the marker is the set of our tables, not one name.
        if (kind != Foreign::TablelessDatabase)
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE runs (id INTEGER PRIMARY KEY, name TEXT)"))
                    && q.exec(QStringLiteral("INSERT INTO runs (name) VALUES ('theirs')")));
        else
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version=7")));
        // Closed before the block ends so the database file is complete and no journal is held
        // open when the test reads its bytes.
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
}

// Every file of `dir` with a hash of its bytes.
QMap<QString, QByteArray> Snapshot(const QString &dir)
{
    // Only regular files are listed, so a -wal, -shm or side file appearing after a command
    // changes the key set, and any changed byte changes that file's SHA-256. Comparing two
    // snapshots therefore catches both kinds of change.
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(dir).entryList(QDir::Files))
        files.insert(name, QCryptographicHash::hash(quillon::testing::ReadAll(QDir(dir).filePath(name)),
                                                    QCryptographicHash::Sha256));
    return files;
}

} // namespace

// Most slots share one database in m_dir, filled once by initTestCase; slots that need other files
// make their own temporary folders. The tool runs as a separate process, so exit codes and both
// output streams are checked as a user sees them.
class RecordsTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void csvExportReadsBackAsStored();
    void jsonExportReadsBackAsStored();
    void listFilters_data();
    void listFilters();
    void summaryFigures();
    void showFindsRunByPrefix();
    void settingsFileNamesTheLogFolder();
    void commandLineMistakes_data();
    void commandLineMistakes();
    void filesNotOursLeftAsTheyWere_data();
    void filesNotOursLeftAsTheyWere();
    void readingOursChangesNoByte();
    void exportWritesNothingWhenItCannotRead();
    void writersTakeOnlyOursOrNew_data();
    void writersTakeOnlyOursOrNew();
    void csvCellsNeutralised_data();
    void csvCellsNeutralised();
    void syncTakesWhatAnInterruptedImportLeft();
    void syncFailsWhileRecordsWait();

private:
    ToolRun Run(const QStringList &arguments);
    // Lives as long as the test object, so m_db stays valid across all slots.
    QTemporaryDir m_dir;
    // Path of the shared database inside a logs folder of m_dir; settingsFileNamesTheLogFolder
    // reaches it through an ini file that names that folder.
    QString m_db;
};

// Starts the program whose path is compiled in as QUILLON_RECORDS_PROGRAM and waits up to 60 s. On
// timeout it returns the default ToolRun, whose exitCode of -1 fails every exit-code comparison.
ToolRun RecordsTool::Run(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(QUILLON_RECORDS_PROGRAM), arguments);
    ToolRun run;
    if (!tool.waitForFinished(60000))
        return run;
    run.exitCode = tool.exitCode();
    run.out = tool.readAllStandardOutput();
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

void RecordsTool::initTestCase()
{
    // Placed under logs/ so that an ini file in m_dir naming Folder=logs points at this same
    // database.
    m_db = m_dir.filePath(QStringLiteral("logs/") + QLatin1String(kDatabaseFileName));
    RecordStore store(m_db);
    // All samples are stored once. The figures checked later (7 runs: 3 passed, 3 failed, 1 cut
    // short, 3 distinct IMEIs) come from this set.
    QVERIFY(store.StoreAll(SampleRecords()).stored);
}

// Each exported row, read back by ReadCsv, must equal ToFields of the sample at the same index, so
// the export keeps stored order. FromFields must rebuild that sample minus its measurements.
void RecordsTool::csvExportReadsBackAsStored()
{
    const ToolRun run = Run({QStringLiteral("export"), QStringLiteral("--csv"), QStringLiteral("--db"), m_db});
    QCOMPARE(run.exitCode, 0);
    QList<QStringList> rows = ReadCsv(run.out);
    // The run's own columns; the measurements' ("m.") are records_tool_measurements' business.
    const QStringList header = rows.value(0);
    // header is a copy taken first, so it keeps the m. columns while row 0 itself shrinks. Columns
    // are removed from the right so removeAt does not shift the indices still to be visited; for
    // example [a, m.x, b] loses index 1 and becomes [a, b].
    for (QStringList &row : rows)
        for (qsizetype c = header.size() - 1; c >= 0; --c)
            if (header[c].startsWith(QLatin1String("m.")))
                row.removeAt(c);
    const QList<RunRecord> samples = SampleRecords();
    // One heading row plus one row per sample.
    QCOMPARE(rows.size(), samples.size() + 1);
    QCOMPARE(rows[0], ColumnNames());
    for (qsizetype i = 0; i < samples.size(); ++i) {
        QCOMPARE(rows[i + 1], ToFields(samples[i]));
        // The measurements are cleared because their columns were stripped above, so FromFields
        // cannot give them back.
        RunRecord withoutMeasurements = samples[i];
        withoutMeasurements.measurements.clear();
        QCOMPARE(FromFields(rows[i + 1]), withoutMeasurements);
    }
}

// With --result fail, only the failed samples come out, in stored order. Each object has every CSV
// column plus a measurements key, and FromJson must give back the whole record, measurements
// included.
void RecordsTool::jsonExportReadsBackAsStored()
{
    const ToolRun run = Run({QStringLiteral("export"), QStringLiteral("--json"), QStringLiteral("--db"), m_db,
                             QStringLiteral("--result"), QStringLiteral("fail")});
    QCOMPARE(run.exitCode, 0);
    QJsonParseError error;
    const QJsonArray array = QJsonDocument::fromJson(run.out, &error).array();
    // Checked separately so that a parse failure is reported as such; an invalid document would
    // otherwise only show up as an empty array with the wrong size.
    QCOMPARE(error.error, QJsonParseError::NoError);
    QList<RunRecord> failed;
    for (const RunRecord &r : SampleRecords())
        if (r.outcome == Outcome::Failed)
            failed.append(r);
    QCOMPARE(array.size(), failed.size());
    for (qsizetype i = 0; i < failed.size(); ++i) {
        QCOMPARE(array[i].toObject().keys().size(), ColumnNames().size() + 1); // + "measurements"
        QCOMPARE(FromJson(array[i].toObject()), failed[i]);
    }
}

// Counts refer to the seven samples. The cut-short row uses the --result=cut spelling, so both
// option forms are exercised. The --since and --until rows share one moment and give 3 + 4 = 7, so
// no run is counted on both sides. Date-only bounds outside the samples' days give 0.
void RecordsTool::listFilters_data()
{
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<int>("runs");
    QTest::newRow("all") << QStringList {} << 7;
    QTest::newRow("passed") << QStringList {"--result", "pass"} << 3;
    QTest::newRow("cut short") << QStringList {"--result=cut"} << 1;
    QTest::newRow("one IMEI") << QStringList {"--imei", "356938035643809"} << 2;
    QTest::newRow("limit") << QStringList {"--limit", "4"} << 4;
    QTest::newRow("from a moment") << QStringList {"--since", "2026-12-09T08:35:00Z"} << 3;
    QTest::newRow("up to a moment") << QStringList {"--until", "2026-12-09T08:35:00Z"} << 4;
    QTest::newRow("day before") << QStringList {"--until", "2026-12-07"} << 0;
    QTest::newRow("day after") << QStringList {"--since", "2026-12-11"} << 0;
}

void RecordsTool::listFilters()
{
    QFETCH(QStringList, filter);
    QFETCH(int, runs);
    const ToolRun run = Run(QStringList {QStringLiteral("list"), QStringLiteral("--db"), m_db} + filter);
    QCOMPARE(run.exitCode, 0);
    // Empty parts are skipped, so a trailing newline does not count as a line.
    const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), runs + 1); // and a heading
}

void RecordsTool::summaryFigures()
{
    const ToolRun run = Run({QStringLiteral("summary"), QStringLiteral("--db"), m_db});
    QCOMPARE(run.exitCode, 0);
    const QString text = QString::fromUtf8(run.out);
    for (const QString &expected :
         {QStringLiteral("Runs:          7 (passed 3, failed 3, cut short 1)"), QStringLiteral("42.9 %"),
          QStringLiteral("3 distinct IMEIs"), QStringLiteral("        2  SIM卡读卡出错，请检查SIM卡"),
          QStringLiteral("        1  端口已关闭"), QStringLiteral("356938035643809  2 runs, 1 passed, last fail")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
}

void RecordsTool::showFindsRunByPrefix()
{
    const RunRecord sample = SampleRecords()[2];
    // The first 8 characters of the run id text are enough to select the run.
    const ToolRun run = Run({QStringLiteral("show"), RunIdText(sample.runId).left(8), QStringLiteral("--db"), m_db});
    QCOMPARE(run.exitCode, 0);
    const QString text = QString::fromUtf8(run.out);
    // Line ends a module sent stay inside their field: shown as the log writes them.
    QVERIFY(!run.out.contains('\r'));
    QVERIFY(text.contains(QString(sample.transcript).replace(QLatin1Char('\r'), QLatin1String("\\r"))));
    QVERIFY(text.contains(QStringLiteral("identification:   Manufacturer: KORVEL\\r\\nModel: MU509, \"b\"\\r\\n")));
    QVERIFY(text.contains(sample.warning));
    // A prefix that matches no run exits with 1, not the usage code 2.
    QCOMPARE(Run({QStringLiteral("show"), QStringLiteral("ffffffff"), QStringLiteral("--db"), m_db}).exitCode, 1);
}

void RecordsTool::settingsFileNamesTheLogFolder()
{
    const QString settings = m_dir.filePath(QStringLiteral("quillon.ini"));
    QFile ini(settings);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // CRLF line endings and a ; comment after the Folder value must both be handled. The folder is
    // resolved beside the ini file, which is m_dir, so it reaches m_db without any --db option.
    ini.write("[QuillonSet]\r\nPort=1\r\n[Log]\r\nFolder=logs     ; beside the settings\r\n");
    ini.close();
    const ToolRun run = Run({QStringLiteral("list"), QStringLiteral("--settings"), settings});
    QCOMPARE(run.exitCode, 0);
    // 8 newlines are the heading plus the 7 runs, the same as the unfiltered list.
    QCOMPARE(QString::fromUtf8(run.out).count(QLatin1Char('\n')), 8);
}

void RecordsTool::commandLineMistakes_data()
{
    // Each row pairs bad arguments with a text the error message must contain.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown option") << QStringList {"list", "--colour"} << "unknown option --colour";
    QTest::newRow("no command") << QStringList {} << "no command";
    QTest::newRow("unknown command") << QStringList {"purge"} << "unknown command";
    QTest::newRow("export without format") << QStringList {"export"} << "--csv or --json";
    QTest::newRow("bad result") << QStringList {"list", "--result", "ok"} << "pass, fail or cut";
    QTest::newRow("bad date") << QStringList {"list", "--since", "yesterday"} << "--since takes a date";
    QTest::newRow("show without run") << QStringList {"show"} << "needs a run id";
    QTest::newRow("raw without csv") << QStringList {"export", "--json", "--raw"} << "--raw belongs to export --csv";
}

void RecordsTool::commandLineMistakes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    // --db m_db is appended to every row, so only the listed mistake is wrong; the "no command"
    // row passes nothing else.
    const ToolRun run = Run(arguments + QStringList {QStringLiteral("--db"), m_db});
    QCOMPARE(run.exitCode, 2);
    // Every mistake exits 2, names the problem and points to --help on stderr, and writes nothing
    // to stdout.
    QVERIFY2(run.err.contains(says) && run.err.contains(QLatin1String("--help")), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

void RecordsTool::filesNotOursLeftAsTheyWere_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("exitCode");
    const QList<std::pair<const char *, Foreign>> kinds {
        {"WAL database", Foreign::WalDatabase}, {"journal database", Foreign::JournalDatabase},
        {"database without tables", Foreign::TablelessDatabase}, {"empty file", Foreign::EmptyFile},
        {"text file", Foreign::TextFile}};
    const QList<QStringList> commands {{"list"}, {"show", "0"}, {"export", "--csv"}, {"export", "--json"},
                                       {"summary"}, {"sync"}};
    // 6 commands times 5 kinds gives 30 rows, less the 2 sync rows skipped below, so 28 rows.
    for (const QStringList &command : commands)
        for (const auto &[name, kind] : kinds) {
            // A writer may make a records database of a new one; never of another program's file.
            const bool fresh = kind == Foreign::EmptyFile || kind == Foreign::TablelessDatabase;
            // Sync is a writer and may take the empty file or the tableless database;
            // readingOursChangesNoByte checks that case with the empty file.
            if (command[0] == QLatin1String("sync") && fresh)
                continue;
            // Every row here expects exit code 2.
            QTest::addRow("%s, %s", qPrintable(command.join(QLatin1Char(' '))), name) << command << int(kind) << 2;
        }
}

void RecordsTool::filesNotOursLeftAsTheyWere()
{
    QFETCH(QStringList, command);
    QFETCH(int, kind);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("other.db"));
    MakeForeign(file, Foreign(kind));
    // Taken after MakeForeign has closed its connection, so only the tool's run can change the
    // snapshot.
    const QMap<QString, QByteArray> before = Snapshot(dir.path());
    const ToolRun run = Run(command + QStringList {QStringLiteral("--db"), file});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(QLatin1String("not a Quillon records database")), qPrintable(run.err));
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(Snapshot(dir.path()), before); // no byte changed, no -wal, -shm or side file left
}

void RecordsTool::readingOursChangesNoByte()
{
    // Our own database must also stay byte for byte the same through the read commands, not only
    // foreign files.
    const QByteArray before = quillon::testing::ReadAll(m_db);
    for (const QStringList &command : {QStringList {"list"}, QStringList {"export", "--csv"}, QStringList {"summary"}})
        QCOMPARE(Run(command + QStringList {QStringLiteral("--db"), m_db}).exitCode, 0);
    QCOMPARE(quillon::testing::ReadAll(m_db), before);

    // A new file is the writer's to make: sync makes a records database of an empty one.
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("new.sqlite"));
    MakeForeign(empty, Foreign::EmptyFile);
    // Sync on an empty file exits 0, and list then reads the file, so sync turned it into a
    // records database.
    QCOMPARE(Run({QStringLiteral("sync"), QStringLiteral("--db"), empty}).exitCode, 0);
    QCOMPARE(Run({QStringLiteral("list"), QStringLiteral("--db"), empty}).exitCode, 0);
}

void RecordsTool::exportWritesNothingWhenItCannotRead()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QLatin1String(kDatabaseFileName));
    // A real records database is made first, so the only thing wrong with it is the schema version
    // set below.
    QVERIFY(RecordStore(db).StoreAll(SampleRecords()).stored);
    {
        QSqlDatabase later = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("later"));
        later.setDatabaseName(db);
        QVERIFY(later.open());
        // schema_version is set to 99, a value the tool refuses. Export must then exit 1 before
        // writing anything, not even the CSV heading, and must name 99 on stderr.
        QVERIFY(QSqlQuery(later).exec(QStringLiteral("UPDATE schema_version SET version = 99")));
        later.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("later"));
    for (const char *format : {"--csv", "--json"}) {
        const ToolRun run = Run({QStringLiteral("export"), QLatin1String(format), QStringLiteral("--db"), db});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray()); // not even the header
        QVERIFY2(run.err.contains(QLatin1String("99")), qPrintable(run.err));
    }
}

void RecordsTool::writersTakeOnlyOursOrNew_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("stored");
    // A writer refuses databases holding another program's runs table, in either journal mode, and
    // the text file; it takes the empty file and the database without tables.
    QTest::newRow("WAL database of another program") << int(Foreign::WalDatabase) << false;
    QTest::newRow("journal database of another program") << int(Foreign::JournalDatabase) << false;
    QTest::newRow("text file") << int(Foreign::TextFile) << false;
    QTest::newRow("empty file") << int(Foreign::EmptyFile) << true;
    QTest::newRow("database without tables") << int(Foreign::TablelessDatabase) << true;
}

void RecordsTool::writersTakeOnlyOursOrNew()
{
    QFETCH(int, kind);
    QFETCH(bool, stored);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("records.sqlite"));
    MakeForeign(file, Foreign(kind));
    const QByteArray before = quillon::testing::ReadAll(file);
    RecordStore store(file);
    const StoreResult result = store.Store(SampleRecords()[0]);
    QCOMPARE(result.stored, stored);
    // On refusal, the record is kept aside, the message names the file, the file's bytes are
    // unchanged and no -wal file appears. On acceptance, the store lists exactly the one record.
    if (!stored) {
        QVERIFY(result.keptAside);
        QVERIFY2(result.message.contains(file), qPrintable(result.message));
        QCOMPARE(quillon::testing::ReadAll(file), before);
        QVERIFY(!QFileInfo::exists(file + QLatin1String("-wal")));
    } else {
        QCOMPARE(store.List({}).size(), 1);
    }
}

void RecordsTool::csvCellsNeutralised_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("cell");
    // A leading =, +, -, @, tab or CR gets an apostrophe so a spreadsheet reads the cell as text.
    // If the cell also holds a quote, comma or CR, it is then quoted with inner quotes doubled.
    // Plain numbers pass unchanged even with a sign or exponent, but "-95 dBm" and a lone "-" are
    // not numbers, so they get the prefix. An = that is not first only causes quoting because of
    // the comma. Empty text gives an empty cell.
    QTest::newRow("formula") << "=HYPERLINK(\"http://x\",\"y\")" << QByteArray("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"");
    QTest::newRow("command") << "=1+1+cmd|' /C c" << QByteArray("'=1+1+cmd|' /C c");
    QTest::newRow("plus") << "+1+2" << QByteArray("'+1+2");
    QTest::newRow("minus") << "-2+3" << QByteArray("'-2+3");
    QTest::newRow("at") << "@SUM(A1)" << QByteArray("'@SUM(A1)");
    QTest::newRow("tab") << "\t=1" << QByteArray("'\t=1");
    QTest::newRow("carriage return") << "\r=1" << QByteArray("\"'\r=1\"");
    QTest::newRow("a lone sign") << "-" << QByteArray("'-");
    QTest::newRow("negative measurement") << "-95" << QByteArray("-95");
    QTest::newRow("signed decimal") << "+3.5" << QByteArray("+3.5");
    QTest::newRow("exponent") << "-1.5e-3" << QByteArray("-1.5e-3");
    QTest::newRow("number and unit") << "-95 dBm" << QByteArray("'-95 dBm");
    QTest::newRow("inside, not first") << "a=b,c" << QByteArray("\"a=b,c\"");
    QTest::newRow("empty") << "" << QByteArray();
}

void RecordsTool::csvCellsNeutralised()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, cell);
    QCOMPARE(CsvCell(text), cell);
    // CsvCells::Raw writes the text without the apostrophe, and the reader gives both cells back
    // exactly, quotes, tabs and CR included.
    QCOMPARE(ReadCsv(CsvLine({text, text}, CsvCells::Raw)), (QList<QStringList> {{text, text}}));
}

void RecordsTool::syncTakesWhatAnInterruptedImportLeft()
{
    // The state an import killed between its rename and its commit leaves: the renamed file, and
    // a new side file that later runs appended to meanwhile.
    QTemporaryDir dir;
    const QString db = dir.filePath(QLatin1String(kDatabaseFileName));
    QVERIFY(RecordStore(db).Store(SampleRecord(100, Outcome::Passed, {}, QStringLiteral("356938035643809"))).stored);
    const QString side = db + QLatin1String(kSideFileSuffix);
    // interrupted stands for the file an import renamed before it was killed; later stands for the
    // side file that later runs appended to afterwards.
    QByteArray interrupted;
    QByteArray later;
    // n of 0 to 4 go to interrupted (5 records) and n of 5 to 11 go to later (7 records), so the
    // one sync must import 12 from two files.
    for (int n = 0; n < 12; ++n)
        (n < 5 ? interrupted : later) += QJsonDocument(ToJson(SampleRecord(n, Outcome::Failed, QStringLiteral("x"), {})))
                                             .toJson(QJsonDocument::Compact) + '\n';
    quillon::testing::WriteAll(side + QLatin1String(".importing"), interrupted);
    quillon::testing::WriteAll(side, later);

    const ToolRun run = Run({QStringLiteral("sync"), QStringLiteral("--db"), db});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("Imported from the side file: 12"), run.out.constData());
    // No file matching *.jsonl* may remain, neither the side file nor the .importing file.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.jsonl*")}, QDir::Files), QStringList());
    const ToolRun list = Run({QStringLiteral("list"), QStringLiteral("--db"), db});
    // Heading line, the record stored first, the 12 imported records, and one more newline.
    QCOMPARE(list.out.count('\n'), 1 + 12 + 1);
}

// While another connection holds the write lock, sync exits 1 and reports the 3 side-file records
// as still kept aside. After the lock is released, a second sync imports all 3, so the failed
// attempt neither lost them nor imported any of them.
void RecordsTool::syncFailsWhileRecordsWait()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QLatin1String(kDatabaseFileName));
    QVERIFY(RecordStore(db).Store(SampleRecord(100, Outcome::Passed, {}, QStringLiteral("356938035643809"))).stored);
    QByteArray lines;
    for (int n = 0; n < 3; ++n)
        lines += QJsonDocument(ToJson(SampleRecord(n, Outcome::Failed, QStringLiteral("x"), {}))).toJson(QJsonDocument::Compact)
                 + '\n';
    quillon::testing::WriteAll(db + QLatin1String(kSideFileSuffix), lines);
    {
        // Another program holds the write lock throughout the sync.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(db);
        QVERIFY(holder.open());
        QSqlQuery q(holder);
        // BEGIN IMMEDIATE takes SQLite's reserved lock at once, so no other connection can start
        // writing until the rollback; readers are not blocked.
        QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
        const ToolRun run = Run({QStringLiteral("sync"), QStringLiteral("--db"), db});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("Still kept aside: 3"), run.out.constData());
        // Rolled back and closed inside the block so the handle is gone before removeDatabase,
        // which Qt expects.
        QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    const ToolRun again = Run({QStringLiteral("sync"), QStringLiteral("--db"), db});
    QCOMPARE(again.exitCode, 0);
    QVERIFY2(again.out.contains("Imported from the side file: 3"), again.out.constData());
}

QTEST_GUILESS_MAIN(RecordsTool)
#include "tst_records_tool.moc"
