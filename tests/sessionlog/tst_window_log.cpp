// The session log of the main window: a scripted exchange gives the expected lines and decodes
// to the bytes on the wire in text and hexadecimal display alike; the [Log] settings; log
// problems (a disk below the free-space floor among them) show one message and change nothing the window shows or sends, and wait for the end
// of the operation during which they came; the folder's cap; the menu entries.

#include "window/WindowFixture.h"

#include "sessionlog/LogTestSupport.h"
#include "sessionlog/window/WindowLog.h"
#include "support/ScriptedPeer.h"
#include "terminal/ByteRendering.h"
#include "terminal/OperationTracker.h"
#include "terminal/WindowGate.h"
#include "terminal/Widgets.h"
#include "connection/LineLabel.h"
#include "connection/ModemLines.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

#include <csignal>
#include <sys/resource.h>

using namespace quillon;
using namespace quillon::testing;

namespace {

// The module's whole answer to AT+CSQ: the echo with an extra CR, the reply, a blank line and OK.
// The tests compare the decoded log and the receive area against it byte for byte.
const QByteArray kCsqReply = "AT+CSQ\r\r\n+CSQ: 21,0\r\n\r\nOK\r\n";

/// A window on a scripted module that answers AT+CSQ and AT, with a settings file holding `ini`.
struct LoggedWindow {
    // Registers both replies, writes `ini` to quillon.ini even when it is empty, and only then
    // builds the window, so the window reads that file when it starts.
    explicit LoggedWindow(const QByteArray &ini = {}, WindowFixture::Time time = WindowFixture::Time::Real)
    {
        peer.AddReply("AT+CSQ", kCsqReply, 5);
        peer.AddReply("AT", "AT\r\r\nOK\r\n", 5);
        QFile file(scratch.filePath(QStringLiteral("quillon.ini")));
        if (file.open(QIODevice::WriteOnly))
            file.write(ini);
        // Closing flushes the file to disk before the fixture reads it by name.
        file.close();
        f = std::make_unique<WindowFixture>(&peer, file.fileName(), time);
    }
    Quillon &W() { return *f->window; }
    WindowLog &Log() { return W().Logging(); }
    QByteArray LogText()
    {
        // Lines still held by the writer are flushed first, so the file read back is complete.
        Log().Log()->Flush();
        return ReadAll(Log().CurrentFile());
    }

    // Members are destroyed in reverse order, so the window goes before the peer and the scratch
    // folder it uses.
    QTemporaryDir scratch;
    ScriptedPeer peer;
    std::unique_ptr<WindowFixture> f;
};

} // namespace

class WindowLogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
    // process, which the size-limit cases rely on.
    void initTestCase() { std::signal(SIGXFSZ, SIG_IGN); }

    void scriptedExchangeIsLoggedExactly_data()
    {
        QTest::addColumn<bool>("hex");
        QTest::newRow("text display") << false;
        QTest::newRow("hex display") << true;
    }
    void scriptedExchangeIsLoggedExactly()
    {
        QFETCH(bool, hex);
        LoggedWindow l;
        // The display mode is set before opening; the log must come out the same in text and hex.
        l.W().CheckDisplay->setChecked(hex);
        l.f->Open();
        l.W().Exchange().SendCommand(QStringLiteral("AT+CSQ"));
        l.f->SelectSpeed(QStringLiteral("9600bps"));
        QTest::mouseClick(l.W().LabelDTR, Qt::LeftButton);
        // The shown text is taken before closing, to compare with the decoded received bytes
        // rendered in the same mode.
        const QString shown = l.W().Received().Text();
        l.W().ComStartStop->click();

        const QByteArray log = l.LogText();
        QCOMPARE(MaskedLines(log), (QStringList{
            "T * open COM 1 simulator 115200,N,8,1",
            "T * RTS on",
            "T > AT+CSQ\\r\\n",
            "T < AT+CSQ\\r\\r\\n",
            "T < +CSQ: 21,0\\r\\n",
            QStringLiteral("# 信号强度 -71 dBm，很好；误码率低于 0.2%（RXQUAL 0）"),
            "T < \\r\\n",
            "T < OK\\r\\n",
            "T * speed 9600,N,8,1",
            "T * DTR off",
            "T * close",
        }));
        const DecodedLog decoded = DecodeLog(log);
        // The decoded sent bytes must equal everything the peer got, so the log neither drops nor
        // adds sent data.
        QCOMPARE(decoded.sent, l.peer.AllReceived());
        QCOMPARE(decoded.received, kCsqReply);
        // Rendering the decoded reply in the chosen mode gives exactly what the window showed.
        QCOMPARE(RenderBytes(decoded.received, hex), shown);
    }

    void settingsChooseTheFolder_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("folder"); ///< below the settings file's folder
        QTest::addColumn<bool>("enabled");
        // With no [Log] section the folder defaults to "logs" beside the settings file, and
        // logging is on.
        QTest::newRow("no section") << QByteArray("[QuillonSet]\r\nPort=0\r\n") << "logs" << true;
        QTest::newRow("relative folder") << QByteArray("[Log]\r\nFolder=bench/run1\r\n") << "bench/run1" << true;
        // Text after ';' is a comment and the blanks before it are dropped, so "x ; mine" gives
        // the folder "x".
        QTest::newRow("folder with comment") << QByteArray("[Log]\r\nFolder=x ; mine\r\nEnabled=1\r\n") << "x" << true;
        QTest::newRow("turned off") << QByteArray("[Log]\r\nEnabled=0\r\n") << "logs" << false;
        QTest::newRow("turned off by a word, comment after") << QByteArray("[Log]\r\nEnabled=Off ; quiet\r\n") << "logs" << false;
    }
    void settingsChooseTheFolder()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, folder);
        QFETCH(bool, enabled);
        LoggedWindow l(ini);
        QCOMPARE(l.Log().Folder(), l.scratch.filePath(folder));
        // Log() is null when logging is off, so no writer exists at all.
        QCOMPARE(l.Log().Log() != nullptr, enabled);
        l.f->Open();
        l.W().Exchange().SendCommand(QStringLiteral("AT"));
        l.W().ComStartStop->click();
        if (enabled)
            QVERIFY(DecodeLog(l.LogText()).sent == "AT\r\n");
        // The settings file must stay byte for byte as written; reading [Log] does not rewrite it.
        QCOMPARE(ReadAll(l.scratch.filePath(QStringLiteral("quillon.ini"))), ini);
    }

    void logProblemShowsOneMessageAndChangesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder cannot be made") << "file in the way" << QStringLiteral("无法建立日志文件夹");
        QTest::newRow("file size limit") << "size limit" << QStringLiteral("写入失败");
        QTest::newRow("folder removed") << "remove folder" << QStringLiteral("删除或移走");
        // A floor no disk of the test machine reaches: the window obeys [Log] MinFreeMB.
        QTest::newRow("disk below the floor") << "floor" << QStringLiteral("日志已暂停");
    }
    void logProblemShowsOneMessageAndChangesNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QTemporaryDir blockers;
        // A plain file, so a log folder below it can never be made.
        const QString blocker = blockers.filePath(QStringLiteral("not-a-folder"));
        QFile(blocker).open(QIODevice::WriteOnly);
        LoggedWindow l(fault == QLatin1String("file in the way") ? "[Log]\r\nFolder=" + blocker.toUtf8() + "/logs\r\n"
                       : fault == QLatin1String("floor")         ? QByteArray("[Log]\r\nMinFreeMB=999999999\r\n")
                                                                 : QByteArray());
        l.f->Open();
        l.W().Exchange().SendCommand(QStringLiteral("AT"));
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        if (fault == QLatin1String("size limit")) {
            rlimit tight = saved;
            // The limit leaves only 20 bytes past the current log, so a later write fails.
            tight.rlim_cur = rlim_t(l.LogText().size() + 20);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        } else if (fault == QLatin1String("remove folder")) {
            QVERIFY(QDir(l.Log().Folder()).removeRecursively());
        }
        // Each command must still show its whole reply, so the log problem changes nothing
        // displayed.
        for (int i = 0; i < 3; ++i) {
            l.W().Exchange().SendCommand(QStringLiteral("AT+CSQ"));
            QCOMPARE(l.W().Received().Text(), QString::fromLatin1(kCsqReply));
            l.f->Pump(200);
        }
        // The limit is restored before the checks, so a failed check cannot leave it in place.
        setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(l.f->messages.messages.size(), 1);
        QVERIFY2(l.f->messages.plain.value(0).contains(message), qPrintable(l.f->messages.messages.join(u'|')));
        // All four commands reached the peer in order, so sending went on despite the fault.
        QCOMPARE(l.peer.AllReceived(), QByteArray("AT\r\nAT+CSQ\r\nAT+CSQ\r\nAT+CSQ\r\n"));
    }

    void folderCapRemovesOldLogs()
    {
        // An older log of 2 MiB in a folder capped at 1 MiB goes at the window's first write.
        QTemporaryDir scratch;
        QDir(scratch.path()).mkpath(QStringLiteral("logs"));
        const QString old = scratch.filePath(QStringLiteral("logs/20200101-120000-COM1.log"));
        // 2 << 20 is 2 MiB, twice the 1 MiB cap; the header lets it count as an older session log.
        WriteAll(old, LogHeader(MakeEvent(PortEventKind::Opened, 0), 1) + QByteArray(2 << 20, 'x') + '\n');
        // Also 2 MiB and ending in ".log", but it lacks a session log's name, so it must be left
        // whole.
        WriteAll(scratch.filePath(QStringLiteral("logs/notes.log")), QByteArray(2 << 20, 'n'));
        LoggedWindow l("[Log]\r\nFolder=" + scratch.filePath(QStringLiteral("logs")).toUtf8() + "\r\nMaxFolderMB=1\r\n");
        l.f->Open();
        l.W().Exchange().SendCommand(QStringLiteral("AT"));
        QVERIFY(l.LogText().contains("# removed 1 older log file(s), 2.0 MiB"));
        QVERIFY(!QFileInfo::exists(old));
        QCOMPARE(QFileInfo(scratch.filePath(QStringLiteral("logs/notes.log"))).size(), 2 << 20);
        // A cap removal is noted only in the log and shows no message.
        QVERIFY(l.f->messages.messages.isEmpty());
    }

    void logProblemWaitsForTheEndOfTheOperation_data()
    {
        QTest::addColumn<int>("writes");
        QTest::addColumn<bool>("windowEnabled");
        // The rows choose the moment of the fault by the count of port writes and the gate: the
        // window is enabled in the pauses and disabled while replies are awaited.
        QTest::newRow("in the pause after AT+CMGS") << 2 << true;
        QTest::newRow("in the wait for the PDU's replies") << 3 << false;
        QTest::newRow("in the last pause") << 3 << true;
    }
    void logProblemWaitsForTheEndOfTheOperation()
    {
        QFETCH(int, writes);
        QFETCH(bool, windowEnabled);
        LoggedWindow l({}, WindowFixture::Time::Virtual);
        Quillon &w = l.W();
        VirtualPacing &clock = l.f->pacing;
        l.f->Open();
        w.TextNumber->setText(QStringLiteral("13987654321"));
        w.SEND->setPlainText(QStringLiteral("Hi"));
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        qint64 faultAt = -1;
        qint64 endedAt = -1;
        clock.SetEachMs([&] {
            if (faultAt < 0 && l.f->comm->Writes().size() == size_t(writes) &&
                w.Gate().IsWindowEnabled() == windowEnabled) {
                faultAt = clock.NowMs();
                rlimit full = saved;
                full.rlim_cur = rlim_t(l.LogText().size());
                QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
                l.peer.QueueForHost("\r\n+CMTI: \"SM\",2\r\n", faultAt + 1);
                w.Operations().WhenIdle(nullptr, [&] { endedAt = clock.NowMs(); });
            } else if (faultAt >= 0 && clock.NowMs() == faultAt + 20) {
                l.Log().Log()->Flush(); // the write fails: the problem is on its way
            }
        });
        QList<bool> runningAtBox;
        // Records whether an operation was running when the box appeared, then moves the clock
        // 2000 ms; a box shown mid-operation would stretch the timing checked below.
        l.f->messages.whileShown = [&] {
            runningAtBox << w.Operations().Running();
            clock.Pass(2000); // the user reads the box
        };
        const qint64 start = clock.NowMs();

        w.Command1->click();
        QTRY_COMPARE(l.f->messages.plain.size(), 1);
        setrlimit(RLIMIT_FSIZE, &saved);

        QVERIFY(faultAt > start);
        // Three 300 ms waits and two 100 ms pauses, none of them longer for the box.
        QCOMPARE(endedAt - start, 1100);
        const auto &sent = l.f->comm->Writes();
        QCOMPARE(sent.size(), size_t(3));
        // The 300 ms wait plus the 100 ms pause between the second and third writes.
        QCOMPARE(sent[2].atMs - sent[1].atMs, 400);
        QVERIFY2(l.f->messages.plain[0].contains(QStringLiteral("写入失败")), qPrintable(l.f->messages.plain[0]));
        // One box, shown only after the operation had ended.
        QCOMPARE(runningAtBox, QList<bool>{false});
    }

    void menuOffersTheLogAndSavesTheReceiveArea()
    {
        LoggedWindow l;
        l.f->Open();
        l.W().Exchange().SendCommand(QStringLiteral("AT+CSQ"));
        l.W().RTextBuf->RefreshNow();
        std::unique_ptr<QMenu> menu(l.Log().CreateMenu({5, 5}));
        QStringList entries;
        // Only enabled entries that are not separators count, so a greyed-out entry fails the
        // check.
        for (QAction *a : menu->actions())
            if (a->isEnabled() && !a->isSeparator())
                entries << a->text();
        for (const char *entry : {"打开日志文件夹", "打开当前日志", "保存接收区为文本文件…"})
            QVERIFY2(entries.contains(QString::fromUtf8(entry)), qPrintable(entries.join(u'|')));

        const QString saved = l.scratch.filePath(QStringLiteral("area.txt"));
        QVERIFY(l.Log().SaveReceiveArea(saved));
        QCOMPARE(QString::fromUtf8(ReadAll(saved)), l.W().RTextBuf->toPlainText());
        // Saving into a folder that does not exist fails and shows exactly one message.
        QVERIFY(!l.Log().SaveReceiveArea(l.scratch.filePath(QStringLiteral("missing/area.txt"))));
        QCOMPARE(l.f->messages.plain.size(), 1);
    }
};

QTEST_MAIN(WindowLogTest)
#include "tst_window_log.moc"
