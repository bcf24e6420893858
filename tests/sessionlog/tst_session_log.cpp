// The session log's files: one per opening, named by its start and port, continued in "-2" at
// the size limit; a folder that cannot be made, a removed folder and a file size limit reached
// give one problem per opening, and the log resumes with nothing lost once writing works again.
// The folder's cap removes the oldest logs (ours only, never one being written) and says so; below
// the free-space floor the log pauses with one problem and goes on once there is room.

#include "sessionlog/LogTestSupport.h"
#include "sessionlog/SessionLog.h"
#include "support/SmallTmpfs.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <sys/resource.h>

using namespace quillon;
using namespace quillon::testing;

namespace {

/// The log files of a folder in the order they were written: by start, then by part number.
QStringList Parts(const QString &folder)
{
    static const QRegularExpression name(QStringLiteral("^(.*-COM\\d+)(?:-(\\d+))?\\.log$"));
    QStringList names = QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files);
    const auto key = [](const QString &n) {
        const QRegularExpressionMatch m = name.match(n);
        return std::make_pair(m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt());
    };
    std::sort(names.begin(), names.end(), [&key](const QString &a, const QString &b) { return key(a) < key(b); });
    return names;
}

/// A port's activity with a session log listening, and what the log reported.
struct Bench {
    explicit Bench(SessionLogOptions options, int port = 1) : log(std::move(options)), port(port)
    {
        activity.AddListener(&log);
        QObject::connect(&log, &SessionLog::Problem, &context, [this](const QString &t) { problems << t; });
    }
    ~Bench() { activity.RemoveListener(&log); }

    void Publish(PortEventKind kind, const QByteArray &bytes = {})
    {
        PortEvent e = MakeEvent(kind, 0, bytes);
        e.port = port;
        activity.Publish(e);
        if (kind == PortEventKind::Sent)
            sent += bytes;
    }
    /// Lets the writer run `ms` (its retries and checks included), then waits for it.
    void Settle(int ms)
    {
        QTest::qWait(ms);
        log.Flush();
        QCoreApplication::processEvents();
    }
    /// Every file in the folder, in the order of their openings and parts, decoded and joined.
    QByteArray LoggedSent(const QString &folder) const
    {
        QByteArray all;
        for (const QString &name : Parts(folder)) {
            const DecodedLog d = DecodeLog(ReadAll(QDir(folder).filePath(name)));
            if (d.errorLine)
                return "undecodable " + name.toUtf8();
            all += d.sent;
        }
        return all;
    }

    PortActivity activity;
    SessionLog log;
    int port;
    QObject context;
    QStringList problems;
    QByteArray sent;
};

/// The bytes the files with a session log's name take together.
qint64 LogBytes(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files))
        total += f.size();
    return total;
}

/// A finished log of an earlier opening, changed `daysAgo`.
void WriteOldLog(const QString &path, int daysAgo, qsizetype bytes)
{
    PortEvent opened = MakeEvent(PortEventKind::Opened, 0);
    WriteAll(path, LogHeader(opened, 1) + QByteArray(bytes, 'x') + '\n');
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo), QFileDevice::FileModificationTime));
}

SessionLogOptions Options(const QString &folder, qint64 maxFileBytes = 64 * 1024 * 1024)
{
    SessionLogOptions o;
    o.folder = folder;
    o.maxFileBytes = maxFileBytes;
    o.tickMs = 10;
    o.retryMs = 30;
    return o;
}

QByteArray Line(int i) { return "AT+LINE=" + QByteArray::number(i) + "\r\n"; }

constexpr qint64 kCap = 64 * 1024;

} // namespace

class SessionLogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { std::signal(SIGXFSZ, SIG_IGN); }

    void eachOpeningGetsItsOwnFile()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("logs"));
        Bench b(Options(folder));
        QStringList files;
        for (int opening = 0; opening < 2; ++opening) {
            b.Publish(PortEventKind::Opened);
            b.Publish(PortEventKind::Sent, Line(opening));
            b.Publish(PortEventKind::Closed);
            b.Settle(0);
            files << b.log.CurrentFile();
        }
        QVERIFY(files[0] != files[1]);
        QVERIFY2(QFileInfo(files[0]).fileName().contains(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}-COM1(-2)?\\.log$"))),
                 qPrintable(files[0]));
        for (int i = 0; i < 2; ++i) {
            const QByteArray log = ReadAll(files[i]);
            QVERIFY(log.startsWith("# Quillon "));
            QCOMPARE(MaskedLines(log), (QStringList{"T * open COM 1 /dev/ttyUSB0 115200,N,8,1",
                                                    "T > " + QString::fromLatin1(Line(i)).replace("\r\n", "\\r\\n"),
                                                    "T * close"}));
        }
        QVERIFY(b.problems.isEmpty());
    }

    void continuesInPartsAtTheSizeLimit()
    {
        QTemporaryDir dir;
        Bench b(Options(dir.path(), 2048));
        b.Publish(PortEventKind::Opened);
        for (int i = 0; i < 400; ++i)
            b.Publish(PortEventKind::Sent, Line(i));
        b.Publish(PortEventKind::Closed);
        b.Settle(0);
        const QStringList parts = Parts(dir.path());
        QVERIFY(parts.size() > 3);
        for (const QString &part : parts)
            QVERIFY2(QFileInfo(dir.filePath(part)).size() <= 2048, qPrintable(part));
        QVERIFY(parts.last().endsWith(QStringLiteral("-%1.log").arg(parts.size())));
        QVERIFY(ReadAll(dir.filePath(parts.last())).contains("# part "));
        QCOMPARE(b.LoggedSent(dir.path()), b.sent);
    }

    void writeProblemIsReportedOnceAndTheLogResumes_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("bulk"); // bytes added to each line after the fault
        QTest::newRow("folder cannot be made") << "file in the way" << QStringLiteral("无法建立日志文件夹") << 0;
        QTest::newRow("folder removed") << "remove folder" << QStringLiteral("删除或移走") << 0;
        // Events larger than the formatter's piece and megabytes a batch: the file is looked for
        // within a write, not only on the clock.
        QTest::newRow("folder removed in a flood") << "remove folder" << QStringLiteral("删除或移走") << 300000;
        QTest::newRow("file size limit") << "size limit" << QStringLiteral("写入失败") << 0;
    }
    void writeProblemIsReportedOnceAndTheLogResumes()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(int, bulk);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("logs"));
        Bench b(Options(folder));
        b.Publish(PortEventKind::Opened);
        b.Publish(PortEventKind::Sent, Line(0));
        b.Settle(50);
        QVERIFY(QFileInfo::exists(b.log.CurrentFile()));

        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        if (fault == QLatin1String("file in the way") || fault == QLatin1String("remove folder")) {
            QVERIFY(QDir(folder).removeRecursively());
            if (fault == QLatin1String("file in the way")) {
                QFile blocker(folder);
                QVERIFY(blocker.open(QIODevice::WriteOnly));
                // A new opening has to make its file in the folder that is now a file.
                b.Publish(PortEventKind::Closed);
                b.Publish(PortEventKind::Opened);
            }
        } else {
            rlimit tight = saved;
            tight.rlim_cur = rlim_t(QFileInfo(b.log.CurrentFile()).size() + 40);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        }
        for (int i = 1; i < 40; ++i) {
            b.Publish(PortEventKind::Sent, QByteArray(bulk, 'x') + Line(i));
            b.Settle(bulk ? 0 : 5);
        }
        b.Settle(100);
        setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(b.problems.size(), 1);
        QVERIFY2(b.problems[0].contains(message), qPrintable(b.problems[0]));
        QVERIFY2(b.problems[0].contains(QStringLiteral("端口和各项操作照常工作")) ||
                     fault == QLatin1String("remove folder"),
                 qPrintable(b.problems[0]));

        if (fault == QLatin1String("file in the way"))
            QVERIFY(QFile::remove(folder));
        b.Publish(PortEventKind::Sent, Line(99));
        b.Settle(100);
        b.Publish(PortEventKind::Closed);
        b.Settle(0);
        QCOMPARE(b.problems.size(), 1);
        // A removed folder takes the lines written before with it; everything after is kept.
        QCOMPARE(b.LoggedSent(folder), fault == QLatin1String("size limit") ? b.sent : b.sent.mid(Line(0).size()));
    }

    void folderKeepsItsCap_data()
    {
        QTest::addColumn<int>("olderLogs");  // of earlier openings, before the flood
        QTest::addColumn<bool>("otherFiles"); // the records database, notes, a log-like name
        QTest::addColumn<bool>("secondPort"); // another writer of the folder at the same time
        QTest::newRow("a flood alone") << 0 << false << false;
        QTest::newRow("older logs go first, nothing else goes") << 3 << true << false;
        QTest::newRow("two ports: neither loses its current file") << 2 << false << true;
    }
    void folderKeepsItsCap()
    {
        QFETCH(int, olderLogs);
        QFETCH(bool, otherFiles);
        QFETCH(bool, secondPort);
        QTemporaryDir dir;
        QStringList older;
        for (int i = 0; i < olderLogs; ++i) {
            older << dir.filePath(QStringLiteral("2020010%1-120000-COM1.log").arg(i + 1));
            WriteOldLog(older.last(), 30 - i, 6000);
        }
        QMap<QString, QByteArray> others;
        if (otherFiles) {
            others[QStringLiteral("quillon-records.sqlite")] = QByteArray(100000, 'd');
            others[QStringLiteral("notes.log")] = "kept";
            others[QStringLiteral("20190101-000000-COM1.log")] = "a log's name, not a log"; // the oldest of all
            for (auto it = others.cbegin(); it != others.cend(); ++it)
                WriteAll(dir.filePath(it.key()), it.value());
        }
        SessionLogOptions options = Options(dir.path());
        options.folderCapBytes = kCap;
        Bench b(options);
        std::unique_ptr<Bench> second;
        if (secondPort) {
            second = std::make_unique<Bench>(options, 2);
            second->Publish(PortEventKind::Opened);
        }
        b.Publish(PortEventKind::Opened);
        for (int i = 0; i < 3000; ++i) {
            b.Publish(PortEventKind::Sent, Line(i));
            if (second && i % 20 == 0) {
                second->Publish(PortEventKind::Sent, Line(i));
                second->Settle(0);
                QVERIFY2(QFileInfo::exists(second->log.CurrentFile()), qPrintable(second->log.CurrentFile()));
            }
            if (i % 100 == 0)
                b.Settle(0);
        }
        b.Settle(0);
        QVERIFY(LogBytes(dir.path()) <= kCap);
        QByteArray kept; // the removals are told in the part being written at the time
        for (const QString &name : Parts(dir.path()))
            if (!others.contains(name))
                kept += ReadAll(dir.filePath(name));
        QVERIFY(kept.contains("# removed "));
        QCOMPARE(DecodeLog(ReadAll(b.log.CurrentFile())).errorLine, 0);
        for (const QString &path : older)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            QCOMPARE(ReadAll(dir.filePath(it.key())), it.value());
        // What is left of this opening is its newest parts, unbroken up to the current one.
        QStringList mine = Parts(dir.path()).filter(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}-COM1")));
        mine.removeIf([&others](const QString &n) { return others.contains(n); });
        QVERIFY(mine.size() > 2);
        QCOMPARE(dir.filePath(mine.last()), b.log.CurrentFile());
        const QRegularExpression partNumber(QStringLiteral("-(\\d+)\\.log$"));
        const int last = partNumber.match(mine.last()).captured(1).toInt();
        QCOMPARE(partNumber.match(mine.first()).captured(1).toInt(), last - int(mine.size()) + 1);
        if (second) {
            second->Settle(0);
            QVERIFY(second->problems.isEmpty());
            QVERIFY(DecodeLog(ReadAll(second->log.CurrentFile())).sent.endsWith(Line(2980)));
        }
        QVERIFY2(b.problems.isEmpty(), qPrintable(b.problems.join(u'\n')));
    }

    void freeSpaceFloorPausesOnceAndResumes_data()
    {
        QTest::addColumn<bool>("realDisk"); // a small tmpfs filled up, or a free-space probe
        QTest::newRow("free-space probe") << false;
        QTest::newRow("tmpfs") << true;
    }
    void freeSpaceFloorPausesOnceAndResumes()
    {
        QFETCH(bool, realDisk);
        constexpr qint64 kFloor = 512 * 1024;
        std::unique_ptr<quillon::test::SmallTmpfs> disk;
        QTemporaryDir dir;
        std::atomic<qint64> free{4 * kFloor};
        SessionLogOptions options = Options(dir.path());
        if (realDisk) {
            disk = std::make_unique<quillon::test::SmallTmpfs>(4 * kFloor);
            if (!disk->Valid())
                QSKIP(qPrintable(disk->Error()));
            options.folder = disk->FilePath(QStringLiteral("logs"));
        } else {
            options.freeBytes = [&free](const QString &) { return free.load(); };
        }
        const auto leave = [&](qint64 bytes) {
            if (disk)
                QVERIFY(disk->Fill(bytes));
            else
                free = bytes;
        };
        options.freeFloorBytes = kFloor;
        Bench b(options);
        b.Publish(PortEventKind::Opened);
        b.Publish(PortEventKind::Sent, Line(0));
        b.Settle(50);
        const QString file = b.log.CurrentFile();
        QVERIFY(QFileInfo::exists(file));

        // Below the floor, then above it by less than the margin: paused, one problem.
        int line = 1;
        for (const qint64 room : {kFloor / 2, kFloor + kFloor / 16}) {
            leave(room);
            const qint64 before = QFileInfo(file).size();
            for (const int end = line + 10; line < end; ++line) {
                b.Publish(PortEventKind::Sent, Line(line));
                b.Settle(10);
            }
            b.Settle(50);
            QCOMPARE(QFileInfo(file).size(), before);
        }
        QCOMPARE(b.problems.size(), 1);
        QVERIFY2(b.problems[0].contains(QStringLiteral("日志已暂停")) && b.problems[0].contains(QStringLiteral("MinFreeMB")),
                 qPrintable(b.problems[0]));

        leave(2 * kFloor);
        b.Publish(PortEventKind::Sent, Line(line++));
        b.Settle(100);
        const QByteArray log = ReadAll(file);
        QVERIFY2(log.contains("# the log was paused from "), log.constData());
        QCOMPARE(DecodeLog(log).sent, b.sent); // what came meanwhile was kept
        QCOMPARE(b.problems.size(), 1);

        leave(kFloor / 4); // a new pause is told again
        b.Publish(PortEventKind::Sent, Line(line++));
        b.Settle(100);
        QCOMPARE(b.problems.size(), 2);
        b.Publish(PortEventKind::Closed);
        b.Settle(0);
    }
};

QTEST_GUILESS_MAIN(SessionLogTest)
#include "tst_session_log.moc"
