// The window as the program builds it (routed port, [Ports] from its settings file, device
// support with the reopen watch) on a port served by a real ser2net on 127.0.0.1, quillon-sim
// behind it on a pseudo-terminal: open, a typed command, a passing module test, the speed search
// finding a module at 9600; ser2net stopped mid-run (cut short, reopened once it is back); and
// a server that accepts and never answers (a bounded open, the event loop running throughout).
// Against the recording RFC 2217 server: the power-on pulse's DTR requests in order, and a
// server hung after the open (lost, and not reopened while it stays hung).

#include "WindowRecordsCheck.h"
#include "app/DeviceSupport.h"
#include "gsm/ModuleTestSequence.h"
#include "connection/LineLabel.h"
#include "connection/PortConnection.h"
#include "serial/NetworkSerialComm.h"
#include "serial/RoutedSerialComm.h"
#include "settings/PublicMod.h"
#include "settings/Settings.h"
#include "support/ComPortServer.h"
#include "support/FixedDevices.h"
#include "support/RecordingMessageSink.h"
#include "support/Ser2net.h"
#include "support/SilentServer.h"
#include "support/SimProcess.h"
#include "terminal/CommandExchange.h"
#include "terminal/OperationTracker.h"
#include "terminal/Widgets.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using namespace quillon;
using namespace quillon::testing;

namespace {

/// Counts the command lines the window sent, so a test can act at a given one.
struct SentLines : PortListener {
    void PortEventOccurred(const PortEvent &e) override
    {
        if (e.kind == PortEventKind::Sent)
            lines += int(e.bytes.count('\n'));
        if (e.kind == PortEventKind::Lost)
            ++losses;
    }
    int lines = 0;
    int losses = 0;
};

/// The window with port 1 mapped to `target` in the settings file the test writes.
struct RemoteWindow {
    explicit RemoteWindow(const QString &target)
    {
        const QString ini = dir.filePath(QStringLiteral("quillon.ini"));
        QFile file(ini);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("[Ports]\r\nCOM1=%1\r\n").arg(target).toUtf8());
        file.close();
        SetIniFilePath(ini);
        comm = std::make_unique<RoutedSerialComm>(
            [this](int port) { return support ? support->Resolve(port) : settings::Port(port); }, nullptr);
        comm->Activity().AddListener(&sent);
        window = std::make_unique<Quillon>(*comm, messages);
        support = new DeviceSupport(*window, devices, settings::Port, ReopenTiming{100, 60000, 2});
        window->Form_Load();
    }
    ~RemoteWindow()
    {
        window.reset();
        comm->Activity().RemoveListener(&sent);
        SetIniFilePath(QString());
    }
    void Open()
    {
        window->ComboPort->setCurrentIndex(0);
        window->Connection().SelectSpeed(window->ComboSpeed->findText(QStringLiteral("115200bps")));
        window->ComStartStop->click();
    }

    QTemporaryDir dir;
    test::FixedDevices devices;
    RecordingMessageSink messages;
    SentLines sent;
    std::unique_ptr<RoutedSerialComm> comm;
    std::unique_ptr<Quillon> window;
    DeviceSupport *support = nullptr;
};

/// quillon-sim (with `options`) behind ser2net on 127.0.0.1.
struct ServedModule {
    explicit ServedModule(const QStringList &options)
    {
        if (sim.Start(QStringLiteral(QUILLON_SIM_PROGRAM), options, dir.filePath(QStringLiteral("sim.log")))) {
            server = std::make_unique<test::Ser2net>(QStringList{sim.Device()});
            started = server->Start();
        }
    }
    QTemporaryDir dir;
    test::SimProcess sim;
    std::unique_ptr<test::Ser2net> server;
    bool started = false;
};

const QString kTitleOpen = QStringLiteral("Korvel电子-连接 COM 1 状态115200");

} // namespace

class E2eWindowOverSer2net : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (!test::Ser2net::Available())
            QSKIP("ser2net is not installed");
    }

    void openTypeAndPassTheModuleTest_data()
    {
        QTest::addColumn<int>("moduleBaud");
        QTest::addColumn<int>("answeredSpeed");
        QTest::newRow("module at 115200") << 115200 << 115200;
        QTest::newRow("module at 9600, found by the speed search") << 9600 << 9600;
    }
    void openTypeAndPassTheModuleTest()
    {
        QFETCH(int, moduleBaud);
        QFETCH(int, answeredSpeed);
        const QString imei = QStringLiteral("490154203237518");
        ServedModule m({QStringLiteral("--baud"), QString::number(moduleBaud), QStringLiteral("--imei"), imei});
        QVERIFY(m.started);
        const QString target = m.server->Target(0);
        RemoteWindow r(target);
        Quillon &w = *r.window;
        r.Open();
        QVERIFY2(w.PortIsOpen(), qPrintable(r.messages.messages.join(u'|')));
        QCOMPARE(w.windowTitle(), kTitleOpen);

        if (moduleBaud == 115200) {
            w.TextOut->setFocus();
            QTest::keyClicks(w.TextOut, QStringLiteral("ATI"));
            QTest::keyClick(w.TextOut, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(w.Received().Text().contains(QStringLiteral("\r\nOK\r\n")), 5000);
            QVERIFY2(w.Received().Text().startsWith(QStringLiteral("ATI\r")), qPrintable(w.Received().Text()));
        }

        w.ComVersion->click();

        QVERIFY2(r.messages.messages.isEmpty(), qPrintable(r.messages.messages.join(u'|')));
        QVERIFY2(w.Received().Text().endsWith(QStringLiteral("IMEI: %1\n\r测试通过").arg(imei)),
                 qPrintable(w.Received().Text()));
        const QList<records::RunRecord> kept = WindowRunRecords(w);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().outcome, records::Outcome::Passed);
        QCOMPARE(kept.first().devicePath, target);
        QCOMPARE(kept.first().answeredSpeed, answeredSpeed);
        w.ComStartStop->click();
        QCOMPARE(m.sim.Stop(), 0);
        // Every command of the run reached the module in order, each speed change before the
        // next AT&F: the module heard its commands only at its own speed.
        const QStringList sequence = testing::ModuleTestSequence();
        QList<std::pair<int, QString>> expected;
        for (const QString &command : sequence)
            expected.append({command == sequence.first() ? moduleBaud : 115200, command});
        const QList<std::pair<int, QString>> heard = m.sim.CommandLines();
        QVERIFY(heard.size() >= expected.size());
        QCOMPARE(heard.mid(heard.size() - expected.size()), expected);
    }

    void ser2netStoppedMidRunCutsItShortAndThePortReopens_data()
    {
        QTest::addColumn<bool>("backDuringRun");
        QTest::newRow("back after the run") << false;
        QTest::newRow("back while the run goes on: reopened only at its end") << true;
    }
    void ser2netStoppedMidRunCutsItShortAndThePortReopens()
    {
        QFETCH(bool, backDuringRun);
        ServedModule m({});
        QVERIFY(m.started);
        RemoteWindow r(m.server->Target(0));
        Quillon &w = *r.window;
        r.Open();
        QVERIFY(w.PortIsOpen());
        // Stopped in the wait of the run's fourth command.
        bool stopped = false;
        bool restarted = false;
        bool openDuringRun = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!stopped && r.sent.lines >= 4) {
                stopped = true;
                m.server->Stop();
            } else if (backDuringRun && stopped && !restarted && r.sent.losses == 1) {
                restarted = m.server->Start();
            }
            if (r.sent.losses == 1 && w.Operations().Running() && r.comm->PortOpen())
                openDuringRun = true;
        });
        watch.start(5);

        w.ComVersion->click();

        QVERIFY(stopped);
        QCOMPARE(restarted, backDuringRun);
        QVERIFY(!openDuringRun);
        QCOMPARE(r.sent.losses, 1);
        const QList<records::RunRecord> kept = WindowRunRecords(w);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().outcome, records::Outcome::CutShort);
        QCOMPARE(kept.first().diagnosis, QStringLiteral("设备已断开"));
        // One message: the run's own diagnosis, as for a local device pulled mid-run.
        QVERIFY2(r.messages.messages.size() == 1, qPrintable(r.messages.messages.join(u'|')));
        const qsizetype told = r.messages.messages.size();

        if (!backDuringRun) {
            // Nothing is reopened while ser2net is away; once back, the watch reopens the port.
            QTest::qWait(300);
            QVERIFY(!w.PortIsOpen());
            QVERIFY(m.server->Start());
        }
        QTRY_VERIFY_WITH_TIMEOUT(w.PortIsOpen(), 5000);
        QCOMPARE(w.windowTitle(), kTitleOpen);
        QCOMPARE(r.messages.messages.size(), told);
        w.Exchange().SendCommand(QStringLiteral("AT"));
        QVERIFY2(w.Received().Text().contains(QStringLiteral("OK")), qPrintable(w.Received().Text()));
    }

    void toolTipSaysWhetherConnected()
    {
        test::ComPortServer server;
        RemoteWindow r(server.Target());
        Quillon &w = *r.window;
        const auto tip = [&w] {
            QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), w.ComboPort->mapToGlobal(QPoint(1, 1)));
            QCoreApplication::sendEvent(w.ComboPort, &event);
            return w.ComboPort->toolTip();
        };
        QVERIFY2(tip().contains(QStringLiteral("网络端口（RFC 2217）：主机 127.0.0.1，端口 %1\n").arg(server.Port())), qPrintable(tip()));
        QVERIFY2(tip().contains(QStringLiteral("状态：未连接")), qPrintable(tip()));
        r.Open();
        QVERIFY(w.PortIsOpen());
        QVERIFY2(tip().contains(QStringLiteral("状态：已连接（端口已打开）")), qPrintable(tip()));
        QCOMPARE(w.LabelDSR->text(), QStringLiteral("DSR=1 False")); // reported, and dropped
        w.ComStartStop->click();
        QVERIFY2(tip().contains(QStringLiteral("状态：未连接")), qPrintable(tip()));
    }

    void powerOnPulseReachesTheServerInOrder()
    {
        // What a pseudo-terminal behind ser2net cannot show: the recording server's SET-CONTROL
        // requests, DTR off then on (9, 8) at least the pulse's 50 ms apart.
        test::ComPortServer server;
        RemoteWindow r(server.Target());
        r.Open();
        QVERIFY(r.window->PortIsOpen());
        server.ClearRecords();
        r.window->AT_DSR->click();
        QList<test::ComPortRecord> dtr;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            dtr.clear();
            for (const test::ComPortRecord &c : server.Records())
                if (c.kind == QLatin1String("control") && (c.value == 8 || c.value == 9))
                    dtr.append(c);
            return dtr.size() >= 2;
        }(), 3000);
        QCOMPARE(dtr.size(), 2);
        QCOMPARE(dtr.at(0).value, 9u);
        QCOMPARE(dtr.at(1).value, 8u);
        QVERIFY2(dtr.at(1).atMs - dtr.at(0).atMs >= 49, qPrintable(QString::number(dtr.at(1).atMs - dtr.at(0).atMs)));
        QVERIFY(r.messages.messages.isEmpty());
    }

    void serverHungAfterTheOpenIsLostAndNotReopenedWhileHung()
    {
        // It still accepts connections but says nothing: a reopen would wait out the open's
        // bound with the window's input held back, again and again.
        test::ComPortServer server;
        RemoteWindow r(server.Target());
        NetworkTiming timing;
        timing.probeAfterMs = 200;
        timing.silenceMs = 600;
        timing.watchMs = 50;
        r.comm->Network().SetTiming(timing);
        Quillon &w = *r.window;
        r.Open();
        QVERIFY(w.PortIsOpen());
        QSignalSpy tried(&r.support->Reopen(), &AutoReopen::ReopenTried);
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(10);

        server.Mute();
        QTRY_VERIFY_WITH_TIMEOUT(!w.PortIsOpen(), 5000);
        QCOMPARE(r.sent.losses, 1);
        QVERIFY(r.support->Reopen().Watching());
        QTest::qWait(1500); // fifteen polls of the watch, the probe's greeting bound passed
        QCOMPARE(tried.size(), 0);
        QVERIFY(r.messages.messages.isEmpty());
        QVERIFY2(ticks > 100, qPrintable(QString::number(ticks)));
    }

    void serverThatNeverAnswers_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("opens");
        QTest::newRow("rfc2217: the open gives up") << QStringLiteral("rfc2217") << false;
        QTest::newRow("raw tcp: opens, commands go unanswered") << QStringLiteral("tcp") << true;
    }
    void serverThatNeverAnswers()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, opens);
        test::SilentServer silent;
        QVERIFY(silent.Port() != 0);
        const QString target = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(silent.Port());
        RemoteWindow r(target);
        Quillon &w = *r.window;
        const QString titleBefore = w.windowTitle();
        // The event loop runs throughout: a timer keeps ticking while the window waits.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(10);

        r.Open();

        QCOMPARE(w.PortIsOpen(), opens);
        if (!opens) {
            QVERIFY2(ticks > 20, qPrintable(QString::number(ticks)));
            QCOMPARE(r.messages.messages.size(), 1);
            QVERIFY2(r.messages.messages.first().contains(StandardErrorText(CommErrorNumber::RemoteTimedOut)),
                     qPrintable(r.messages.messages.first()));
            QVERIFY(r.messages.messages.first().endsWith(QStringLiteral("\r\n\r\n网络端口：%1").arg(target)));
            QCOMPARE(w.windowTitle(), titleBefore);
            QVERIFY(!w.Connection().TimerRead().isActive());
            return;
        }
        QVERIFY(w.Connection().TimerRead().isActive());
        // Nobody reports the input lines of a raw TCP port: plain names, not "False".
        QCOMPARE(w.LabelDSR->text(), QStringLiteral("DSR"));
        QCOMPARE(w.LabelCTS->text(), QStringLiteral("CTS"));
        QCOMPARE(w.LabelCD->text(), QStringLiteral("CD"));
        QCOMPARE(w.LabelDTR->text(), QStringLiteral("DTR=0 Enable"));
        ticks = 0;
        w.Exchange().SendCommand(QStringLiteral("AT"));
        QVERIFY(ticks >= 10);
        QVERIFY(r.messages.messages.isEmpty());
        QCOMPARE(w.Received().Text(), QString());
        QVERIFY(w.PortIsOpen());
    }
};

QTEST_MAIN(E2eWindowOverSer2net)
#include "e2e_window_over_ser2net.moc"
