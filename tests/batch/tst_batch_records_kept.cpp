// quillon-batch when its records cannot be written, with the fault really made: the log folder on
// a full tmpfs (the per-user data folder elsewhere) or a file-size limit on the process (no place
// on the machine takes a record), one-shot and in station mode; and the program killed at random
// moments: every run whose JSON line was printed is in the database, once.
#include "records/DatabaseReader.h"
#include "records/RecordStore.h"
#include "support/SmallTmpfs.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>

#include <sys/resource.h>

using namespace quillon;
using namespace quillon::test;

namespace {

const QString kBatch = QStringLiteral(QUILLON_BATCH_PROGRAM);

QString WriteSettings(const QTemporaryDir &dir, const QString &logFolder)
{
    const QString path = dir.filePath(QStringLiteral("quillon.ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("[Log]\r\nFolder=%1\r\n").arg(logFolder).toUtf8());
    return path;
}

// The JSON objects of the whole lines in `out` (a line cut by a kill is no line).
QList<QJsonObject> JsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    QList<QByteArray> lines = out.split('\n');
    lines.removeLast();
    for (const QByteArray &line : std::as_const(lines))
        if (line.startsWith('{'))
            objects.append(QJsonDocument::fromJson(line).object());
    return objects;
}

QMap<QString, int> EachOnce(const QList<QJsonObject> &runs)
{
    QMap<QString, int> ids;
    for (const QJsonObject &run : runs)
        ids[run.value(QStringLiteral("run_id")).toString()] = 1;
    return ids;
}

QStringList Kept(const QList<QJsonObject> &runs)
{
    QStringList kept;
    for (const QJsonObject &run : runs)
        kept.append(run.value(QStringLiteral("kept")).toString());
    return kept;
}

bool ReadLines(QProcess &process, QByteArray &out, int lines)
{
    QElapsedTimer clock;
    clock.start();
    while (out.count('\n') < lines && clock.elapsed() < 30000) {
        process.waitForReadyRead(200);
        out += process.readAllStandardOutput();
    }
    return out.count('\n') >= lines;
}

enum class Fault { FullLogFolder, FileSizeLimit };

} // namespace

class BatchRecordsKept : public QObject {
    Q_OBJECT
private slots:
    void fullDisk_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("watch");
        QTest::newRow("one-shot, log folder full: per-user folder, imported later") << Fault::FullLogFolder << false;
        QTest::newRow("station, log folder full, freed: kept while it runs") << Fault::FullLogFolder << true;
        QTest::newRow("one-shot, file-size limit: exit 3, JSON on stderr") << Fault::FileSizeLimit << false;
        QTest::newRow("station, file-size limit, Ctrl-C: exit 3, JSON on stderr") << Fault::FileSizeLimit << true;
    }
    void fullDisk()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, watch);
        QTemporaryDir home;
        const QString userData = home.filePath(QStringLiteral("data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(userData)); // for the store below, as for the program
        std::optional<SmallTmpfs> disk;
        QString logFolder = home.filePath(QStringLiteral("logs"));
        if (fault == Fault::FullLogFolder) {
            disk.emplace(256 * 1024);
            if (!disk->Valid())
                QSKIP(qPrintable(disk->Error()));
            logFolder = disk->FilePath(QStringLiteral("logs"));
            QVERIFY(QDir().mkpath(logFolder));
            QVERIFY(disk->Fill(0));
        }
        const QString database = QDir(logFolder).filePath(QLatin1String(records::kDatabaseFileName));

        QProcess batch;
        if (fault == Fault::FileSizeLimit)
            batch.setChildProcessModifier([] {
                const rlimit limit{1024, 1024}; // smaller than a database page or a record's line
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        QStringList arguments = {QStringLiteral("--settings"), WriteSettings(home, logFolder), QStringLiteral("--json"),
                                 QStringLiteral("sim"), QStringLiteral("sim"), QStringLiteral("sim")};
        if (watch)
            arguments.prepend(QStringLiteral("--watch"));
        batch.start(kBatch, arguments);
        QByteArray out;
        if (watch) {
            QVERIFY(ReadLines(batch, out, 3));
            if (disk) {
                QFile::remove(disk->FilePath(QStringLiteral(".ballast")));
                // Tried again while the station runs, without a new unit or the end.
                QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(database) &&
                                             DatabaseReader(database).Count(QStringLiteral("SELECT count(*) FROM runs")) == 3,
                                         15000);
            }
            QCOMPARE(batch.state(), QProcess::Running);
            ::kill(pid_t(batch.processId()), SIGINT);
        }
        QVERIFY(batch.waitForFinished(30000));
        out += batch.readAllStandardOutput();
        const QByteArray err = batch.readAllStandardError();
        const QList<QJsonObject> printed = JsonLines(out);
        QCOMPARE(printed.size(), 3);
        QCOMPARE(Kept(printed), QStringList(3, QStringLiteral("not-yet")));

        if (fault == Fault::FileSizeLimit) {
            QCOMPARE(batch.exitCode(), 3);
            QVERIFY2(err.contains("3 record(s) could be kept nowhere"), err.constData());
            QCOMPARE(EachOnce(JsonLines(err)), EachOnce(printed));
            return;
        }
        QCOMPARE(batch.exitCode(), 0);
        QFile::remove(disk->FilePath(QStringLiteral(".ballast")));
        const records::SyncResult sync = records::RecordStore::Open(logFolder)->Sync();
        QVERIFY2(sync.error.isEmpty(), qPrintable(sync.error));
        QCOMPARE(sync.imported, watch ? 0 : 3);
        QCOMPARE(DatabaseReader(database).RunIds(QStringLiteral("runs")), EachOnce(printed));
        QVERIFY(!QFileInfo::exists(records::RecordStore::UserFolderFileOf(database)));
    }

    void killedAtRandomMomentsKeepsEveryPrintedRun()
    {
        QTemporaryDir dir;
        const QString settings = WriteSettings(dir, dir.filePath(QStringLiteral("logs")));
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        QList<QJsonObject> printed;
        int cut = 0; // processes killed before their last JSON line
        for (int kill = 0; kill < 12; ++kill) {
            QProcess batch;
            batch.start(kBatch, {QStringLiteral("--settings"), settings, QStringLiteral("--json"), QStringLiteral("sim"),
                                 QStringLiteral("sim"), QStringLiteral("sim"), QStringLiteral("sim")});
            QVERIFY(batch.waitForStarted());
            // Around the end of the runs, when the records are written and the lines printed.
            QTest::qWait(int(random.bounded(300, 750)));
            if (const qint64 pid = batch.processId(); pid > 0) // 0 once it ended: kill(0) would hit this group
                ::kill(pid_t(pid), SIGKILL);
            batch.waitForFinished(10000); // false when it had ended already
            QCOMPARE(batch.state(), QProcess::NotRunning);
            const QList<QJsonObject> lines = JsonLines(batch.readAllStandardOutput());
            cut += batch.exitStatus() == QProcess::CrashExit && lines.size() < 4;
            printed += lines;
        }
        qInfo("seed %u: %lld JSON lines printed, %d of 12 processes killed before their last", seed,
              qlonglong(printed.size()), cut);
        DatabaseReader db(QDir(dir.filePath(QStringLiteral("logs"))).filePath(QLatin1String(records::kDatabaseFileName)));
        QSqlQuery check = db.Exec(QStringLiteral("PRAGMA integrity_check"));
        QVERIFY(check.next());
        QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
        const QMap<QString, int> runs = db.RunIds(QStringLiteral("runs"));
        const QMap<QString, int> transcripts = db.RunIds(QStringLiteral("transcripts"));
        for (const QJsonObject &run : std::as_const(printed)) {
            const QString id = run.value(QStringLiteral("run_id")).toString();
            QVERIFY2(runs.value(id) == 1 && transcripts.value(id) == 1, qPrintable(id));
            QCOMPARE(run.value(QStringLiteral("kept")).toString(), QStringLiteral("database"));
            QCOMPARE(run.value(QStringLiteral("bench")).toString(), records::LocalBench());
        }
        // One bench everywhere: what was printed is what was stored.
        QSqlQuery other = db.Exec(QStringLiteral("SELECT count(*) FROM runs WHERE bench <> '%1'").arg(records::LocalBench()));
        QVERIFY(other.next());
        QCOMPARE(other.value(0).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(BatchRecordsKept)
#include "tst_batch_records_kept.moc"
