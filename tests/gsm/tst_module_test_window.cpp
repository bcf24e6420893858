// The window drives the module test engine through its own exchange, on the simulated module and
// a virtual clock: the pauses between commands, the speeds the search puts on the line, the
// message boxes, the pass written into the receive area, and runs interrupted or clicked again.

#include "ModuleTestRun.h"

#include "settings/PublicMod.h"
#include "gsm/ModuleTest.h"
#include "serial/Speeds.h"
#include "terminal/Widgets.h"
#include "terminal/WindowGate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>

#include <functional>

using namespace quillon;
using namespace quillon::testing;
using sim::Registration;
using sim::SimState;

namespace {

using ModuleSetUp = std::function<void(ModuleFixture &)>;

/// The receive area after a passing run: the reply to "ATI", the IMEI text, LF, CR, "测试通过".
QString PassedRunText(const QString &imei)
{
    return QStringLiteral("ATI\r\n\r\nQUILLON\r\nQS900\r\nREVISION 01.001\r\n\r\nOK\r\n") +
           QStringLiteral("IMEI: ") + imei + QStringLiteral("\n\r测试通过");
}

enum class Interruption { ClosePort, CloseWindow, ClickAgain };

struct RunCount : moduletest::RunListener {
    int started = 0;
    int ended = 0;
    void RunStarted() override { ++started; }
    void RunEnded(const moduletest::RunResult &) override { ++ended; }
};

} // namespace

Q_DECLARE_METATYPE(ModuleSetUp)
Q_DECLARE_METATYPE(Interruption)

class ModuleTestWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closedPortDoesNothing()
    {
        ModuleFixture m;
        const int speedBefore = m.Window().ComboSpeed->currentIndex();
        const QString settingsBefore = m.f.comm->Settings();
        m.Window().Received().SetText(QStringLiteral("OK"));

        m.Window().ComVersion->click();

        QVERIFY(m.f.comm->Writes().empty());
        QVERIFY(m.f.messages.messages.isEmpty());
        QCOMPARE(m.Window().ComboSpeed->currentIndex(), speedBefore);
        QCOMPARE(m.f.comm->Settings(), settingsBefore);
        QCOMPARE(m.Received(), QStringLiteral("OK"));
    }

    void passingRunKeepsItsPace()
    {
        ModuleFixture m;
        m.module.SetImei(QStringLiteral("490154203237518"));
        m.f.Open(QStringLiteral("9600bps"));
        const qint64 start = m.f.pacing.NowMs();

        m.Window().ComVersion->click();

        QVERIFY(m.f.messages.messages.isEmpty());
        QCOMPARE(m.ModuleLines(), ModuleTestSequence());
        // Each command's 300 ms wait plus the pause after it: the search's 200 ms, Delays of
        // 50, 10 and 100 + 1 ms, the two blocking 50 ms sleeps.
        QList<qint64> gaps;
        const auto &writes = m.f.comm->Writes();
        for (size_t i = 1; i < writes.size(); ++i)
            gaps.append(writes[i].atMs - writes[i - 1].atMs);
        QCOMPARE(gaps, (QList<qint64>{500, 300, 300, 350, 310, 401, 300, 300, 300, 350, 350}));
        QCOMPARE(m.f.pacing.NowMs() - start, 4061);
        // Entry 15 is selected before the first attempt: every byte went out at 115200 bps.
        for (int baud : m.tap.BaudPerByte())
            QCOMPARE(baud, 115200);
        QCOMPARE(m.Window().ComboSpeed->currentIndex(), kModuleTestSpeedIndex);
        QCOMPARE(m.f.comm->Settings(), QStringLiteral("115200,N,8,1"));
        QCOMPARE(m.Received(), PassedRunText(QStringLiteral("490154203237518")));
        QTRY_VERIFY_WITH_TIMEOUT(m.Window().RTextBuf->toPlainText().endsWith(QStringLiteral("测试通过")), 2000);
        QVERIFY(m.Window().Gate().IsWindowEnabled());
    }

    void speedSearchOnTheLine_data()
    {
        QTest::addColumn<ModuleSetUp>("setUp");
        QTest::addColumn<QList<int>>("attemptBauds");
        QTest::addColumn<QString>("message"); // empty: the run passes
        QTest::addColumn<bool>("moduleHeard");

        QTest::newRow("module at 9600 bps: seventh attempt")
            << ModuleSetUp([](ModuleFixture &m) { m.module.SetBaud(9600); }) << UnansweredSearchSpeeds().mid(0, 7)
            << QString() << true;
        QTest::newRow("switched off: 18 attempts")
            << ModuleSetUp([](ModuleFixture &m) { m.module.SetPowered(false); }) << UnansweredSearchSpeeds()
            << kNoResponseText << false;
        // The module answers the first attempt, only never in plain text: "OK" is not found.
        QTest::newRow("hexadecimal display: no answer recognised")
            << ModuleSetUp([](ModuleFixture &m) { m.Window().CheckDisplay->setChecked(true); })
            << UnansweredSearchSpeeds() << kNoResponseText << true;
    }

    void speedSearchOnTheLine()
    {
        QFETCH(ModuleSetUp, setUp);
        QFETCH(QList<int>, attemptBauds);
        QFETCH(QString, message);
        QFETCH(bool, moduleHeard);
        ModuleFixture m;
        setUp(m);
        m.f.Open();

        m.Window().ComVersion->click();

        QCOMPARE(m.f.messages.information, message.isEmpty() ? QStringList() : QStringList{message});
        // The search's own speed changes leave the list at entry 15; its end selects 115200 again.
        QCOMPARE(m.Window().ComboSpeed->currentIndex(), kModuleTestSpeedIndex);
        QCOMPARE(m.f.comm->Settings(), QStringLiteral("115200,N,8,1"));
        m.Pass(10000); // the slowest attempts are still on the line when the search gives up
        QCOMPARE(m.tap.BaudsOfLines("AT&F"), attemptBauds);
        if (message.isEmpty()) {
            // Back in its factory profile the module detects the speed of every later line.
            QCOMPARE(m.ModuleLines(), ModuleTestSequence());
            QList<int> bauds(ModuleTestSequence().size(), 115200);
            bauds[0] = 9600;
            QCOMPARE(m.ModuleLineBauds(), bauds);
            QCOMPARE(m.Received(), PassedRunText(m.module.Imei()));
            return;
        }
        QCOMPARE(m.f.comm->AllWritten(), QByteArray("AT&F\r\n").repeated(18));
        QCOMPARE(m.tap.AllSent().size(), qsizetype(6 * 18));
        QCOMPARE(m.ModuleLines().value(0), moduleHeard ? QStringLiteral("AT&F") : QString());
        QVERIFY(!m.ModuleLines().contains(QStringLiteral("AT+CPIN?")));
    }

    void diagnosisInItsMessageBox_data()
    {
        QTest::addColumn<ModuleSetUp>("setUp");
        QTest::addColumn<QString>("lastCommand");
        QTest::addColumn<QString>("message");

        const auto sim = [](SimState s) { return ModuleSetUp([s](ModuleFixture &m) { m.module.SetSimState(s); }); };
        const auto registration = [](int n, int stat) {
            return ModuleSetUp([=](ModuleFixture &m) { m.module.SetRegistration(Registration{n, stat}); });
        };
        const QString cpin = QStringLiteral("AT+CPIN?"), creg = QStringLiteral("AT+CREG?");
        QTest::newRow("SIM asks for its PIN") << sim(SimState::WaitingPin) << cpin << kNoTimelyReplyText;
        QTest::newRow("SIM absent, +CME ERROR") << sim(SimState::Absent) << cpin << kSimErrorText;
        QTest::newRow("searching 0,2") << registration(0, 2) << creg << kRegisteringText;
        QTest::newRow("denied 0,3") << registration(0, 3) << creg << kDeniedText;
        QTest::newRow("echo off, IMEI cannot be found")
            << ModuleSetUp([](ModuleFixture &m) { m.module.SetEcho(false); }) << QStringLiteral("ATD*#06#")
            << kImeiErrorText;
    }

    void diagnosisInItsMessageBox()
    {
        QFETCH(ModuleSetUp, setUp);
        QFETCH(QString, lastCommand);
        QFETCH(QString, message);
        ModuleFixture m;
        setUp(m);
        m.f.Open();

        m.Window().ComVersion->click();

        QCOMPARE(m.f.messages.information, QStringList{message});
        QCOMPARE(m.ModuleLines(), ModuleTestSequenceUpTo(lastCommand));
        QVERIFY(!m.Received().contains(QStringLiteral("测试通过")));
        QVERIFY(!m.Received().contains(QStringLiteral("IMEI: ")));
    }

    void interruptedRun_data()
    {
        QTest::addColumn<Interruption>("interruption");
        QTest::addColumn<int>("writes");
        QTest::addColumn<bool>("windowEnabled");

        // The pause after the search's first "AT&F".
        QTest::newRow("port closed during a pause") << Interruption::ClosePort << 1 << true;
        // The wait of step 6's command.
        QTest::newRow("port closed during a command's wait") << Interruption::ClosePort << 4 << false;
        // The pause after step 6.
        QTest::newRow("window closed during a pause") << Interruption::CloseWindow << 4 << true;
        QTest::newRow("window closed during a command's wait") << Interruption::CloseWindow << 2 << false;
        // Two interleaved runs would judge each other's replies: the click is ignored.
        QTest::newRow("test clicked again during a pause") << Interruption::ClickAgain << 4 << true;
    }

    void interruptedRun()
    {
        QFETCH(Interruption, interruption);
        QFETCH(int, writes);
        QFETCH(bool, windowEnabled);
        ModuleFixture m;
        Quillon &w = m.Window();
        m.f.Show();
        m.f.Open();
        RunCount runs;
        w.Test().AddListener(&runs);
        QSignalSpy closing(&w, &Quillon::Closing);
        m.ActWhen(size_t(writes), windowEnabled, [&] {
            if (interruption == Interruption::ClosePort)
                w.ComStartStop->click();
            else if (interruption == Interruption::CloseWindow)
                w.close();
            else
                w.ComVersion->click();
        });

        w.ComVersion->click();

        QVERIFY(m.acted);
        QCOMPARE(runs.started, 1);
        QCOMPARE(runs.ended, 1);
        QVERIFY(w.Gate().IsWindowEnabled());
        if (interruption == Interruption::ClickAgain) {
            QVERIFY(m.f.messages.messages.isEmpty());
            QCOMPARE(m.ModuleLines(), ModuleTestSequence());
            QCOMPARE(m.Received(), PassedRunText(m.module.Imei()));
            w.Test().RemoveListener(&runs);
            return;
        }
        QCOMPARE(m.f.comm->Writes().size(), size_t(writes));
        QCOMPARE(m.ModuleLines(), ModuleTestSequence().mid(0, writes));
        QVERIFY(!m.f.comm->PortOpen());
        QVERIFY(!m.Received().contains(QStringLiteral("测试通过")));
        if (interruption == Interruption::ClosePort) {
            // The remaining checks read what the receive area still holds: no PIN state.
            QCOMPARE(m.f.messages.information, QStringList{kNoTimelyReplyText});
            QVERIFY(!w.PortIsOpen());
            QCOMPARE(closing.count(), 0);
        } else {
            QCOMPARE(closing.count(), 1);
            QCOMPARE(ReadIniInt(QStringLiteral("QuillonSet"), QStringLiteral("Speed")), kModuleTestSpeedIndex);
            QVERIFY(!w.isVisible());
        }
        w.Test().RemoveListener(&runs);
    }
};

QTEST_MAIN(ModuleTestWindowTest)
#include "tst_module_test_window.moc"
