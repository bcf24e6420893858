// quillon-batch's session logs under real faults: a file size limit and a disk below the free-space
// floor are each said once per port on the console; a babbling module on a pseudo-terminal keeps
// the log folder within its cap, and nothing but old logs goes.
#include "support/Files.h"
#include "support/PtyPair.h"
#include "support/SmallTmpfs.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

#include <sys/resource.h>

using namespace quillon;
using quillon::testing::ReadAll;
using quillon::testing::WriteAll;

namespace {

const QString kBatch = QStringLiteral(QUILLON_BATCH_PROGRAM);

QString WriteSettings(const QString &dir, const QString &logFolder, const QByteArray &more)
{
    const QString path = QDir(dir).filePath(QStringLiteral("quillon.ini"));
    WriteAll(path, "[Log]\r\nFolder=" + logFolder.toUtf8() + "\r\n" + more);
    return path;
}

qint64 LogBytes(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files))
        total += f.size();
    return total;
}

} // namespace

class BatchLogs : public QObject {
    Q_OBJECT
private slots:
    void logProblemsOnTheConsole_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("file size limit") << QStringLiteral("fsize") << QStringLiteral("写入失败");
        QTest::newRow("disk below the floor") << QStringLiteral("tmpfs") << QStringLiteral("日志已暂停");
    }
    void logProblemsOnTheConsole()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QTemporaryDir dir;
        std::unique_ptr<quillon::test::SmallTmpfs> disk;
        QString folder = dir.filePath(QStringLiteral("logs"));
        QProcess batch;
        if (fault == QLatin1String("tmpfs")) {
            disk = std::make_unique<quillon::test::SmallTmpfs>(8 << 20);
            if (!disk->Valid())
                QSKIP(qPrintable(disk->Error()));
            QVERIFY(disk->Fill(3 << 20)); // the records still fit; the logs keep 4 MiB
            folder = disk->Path();
        } else {
            batch.setChildProcessModifier([] {
                std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of killing
                rlimit limit{1024, 1024};
                setrlimit(RLIMIT_FSIZE, &limit);
            });
        }
        const QString settings = WriteSettings(dir.path(), folder, "MinFreeMB=4\r\n");
        batch.setProcessChannelMode(QProcess::MergedChannels);
        batch.start(kBatch, {QStringLiteral("--settings"), settings, QStringLiteral("sim"), QStringLiteral("sim"),
                             QStringLiteral("sim")});
        QVERIFY(batch.waitForFinished(60000));
        const QString out = QString::fromUtf8(batch.readAll());
        QStringList told;
        for (const QString &line : out.split(u'\n'))
            if (line.contains(message))
                told << line;
        QCOMPARE(told.size(), 3);
        for (const QString &line : told)
            QVERIFY2(line.startsWith(QStringLiteral("quillon-batch: sim (simulator): ")), qPrintable(line));
        if (fault == QLatin1String("fsize")) // each port's own file
            for (int port = 1; port <= 3; ++port)
                QCOMPARE(told.filter(QStringLiteral("-COM%1.log").arg(port)).size(), 1);
        QVERIFY2(out.contains(QStringLiteral("3 unit(s)")), qPrintable(out));
    }

    void babblingModuleKeepsTheCap()
    {
        test::PtyPair pty;
        if (!pty.Valid())
            QSKIP(qPrintable(pty.Error()));
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("logs"));
        QVERIFY(QDir().mkpath(folder));
        WriteAll(QDir(folder).filePath(QStringLiteral("notes.txt")), "bench notes");
        // A log's name, the oldest file of all, but not a log: it stays.
        WriteAll(QDir(folder).filePath(QStringLiteral("20200101-120000-COM9.log")), "not ours");
        const QString settings = WriteSettings(dir.path(), folder, "MaxFolderMB=1\r\nMinFreeMB=0\r\n");
        QProcess batch;
        batch.setProcessChannelMode(QProcess::MergedChannels);
        batch.start(kBatch, {QStringLiteral("--settings"), settings, QStringLiteral("--watch"), pty.SlavePath()});
        QVERIFY(batch.waitForStarted());
        // The port is open once its log has begun; only then would the babble be read.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(folder).entryList({QStringLiteral("*-COM1.log")}).isEmpty() ||
                                     batch.state() != QProcess::Running,
                                 10000);
        QCOMPARE(batch.state(), QProcess::Running);

        // Random bytes, four escaped characters each in the log: 1.5 MiB become about 5 MiB.
        QByteArray babble(1536 * 1024, Qt::Uninitialized);
        QRandomGenerator generator(21);
        generator.fillRange(reinterpret_cast<quint32 *>(babble.data()), babble.size() / 4);
        std::thread babbler([&] {
            for (qsizetype at = 0; at < babble.size(); at += 16384)
                pty.Write(babble.mid(at, 16384));
        });
        babbler.join();
        QTest::qWait(1500); // the station reads the rest at its next probe
        ::kill(pid_t(batch.processId()), SIGINT);
        QVERIFY(batch.waitForFinished(20000));

        QVERIFY2(LogBytes(folder) <= 1024 * 1024, qPrintable(QString::number(LogBytes(folder))));
        // The removal is told in the file being written at the time.
        QByteArray logs;
        for (const QString &name : QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files))
            logs += ReadAll(QDir(folder).filePath(name));
        QVERIFY(logs.contains("# removed "));
        QCOMPARE(ReadAll(QDir(folder).filePath(QStringLiteral("notes.txt"))), QByteArray("bench notes"));
        QCOMPARE(ReadAll(QDir(folder).filePath(QStringLiteral("20200101-120000-COM9.log"))), QByteArray("not ours"));
        const QString out = QString::fromUtf8(batch.readAll());
        QVERIFY2(!out.contains(QStringLiteral("日志")), qPrintable(out)); // no log problem
        qDebug().noquote() << "logs" << LogBytes(folder) << "bytes in"
                           << QDir(folder).entryList({QStringLiteral("*.log")}).size() << "files";
    }
};

QTEST_GUILESS_MAIN(BatchLogs)
#include "tst_batch_logs.moc"
