// The module test engine on its own, without a port: a table of modules (what each command's
// wait and pause leave in the receive text, the speed they answer at, the speeds the port
// refuses) driven through the engine, and what it sends, how it pauses and how the run ends.

#include "ModuleTestSequence.h"

#include "gsm/plan/ModuleTestEngine.h"

#include <QHash>
#include <QSet>
#include <QTest>

#include <functional>

using namespace quillon::moduletest;
using namespace quillon::testing;

namespace {

// Eighteen speed entries; index 15 is 115200, where the search starts, index 9 is 9600 and index
// 12 is 28800. Entries 16 and 17 lie above it.
const QList<int> kBauds = {50,    75,    110,   150,   300,   600,    1200,   2400,   4800,
                           9600,  14400, 19200, 28800, 38400, 57600, 115200, 128000, 256000};
// The default ATD*#06# reply carries this number, and passing rows expect "IMEI: " followed by it.
const QString kImei = QStringLiteral("490154203237518");

struct Module {
    int baud = 115200; ///< the speed it answers at until "AT&F" restores its speed detection; 0: off
    QHash<QString, QString> replies; ///< receive text after a command's wait, echo included
    QHash<QString, QString> late;    ///< what arrives during the pause after a command
    QSet<int> refused;               ///< speed entries the port refuses (below the list always)

    // Overrides the reply to one command at every port speed; it returns the module so rows can
    // chain calls onto Module().
    Module &Reply(const QString &command, const QString &text)
    {
        replies[command] = text;
        return *this;
    }
};

// A reply set with Reply wins at any speed. Otherwise the module is silent unless the port runs at
// its speed, and a module with baud 0 never matches. With matching speeds, AT+CPIN? gives
// "AT+CPIN?\r\r\n+CPIN: READY\r\n\r\nOK\r\n", and AT&F, which is not in the table, gives
// "AT&F\r\r\nOK\r\n".
QString ReplyOf(const Module &m, const QString &command, int portBaud)
{
    if (m.replies.contains(command))
        return m.replies.value(command);
    if (m.baud != portBaud)
        return QString();
    static const QHash<QString, QString> information = {
        {QStringLiteral("AT+CPIN?"), QStringLiteral("+CPIN: READY\r\n\r\n")},
        {QStringLiteral("AT+CREG?"), QStringLiteral("+CREG: 0,1\r\n\r\n")},
        {QStringLiteral("ATD*#06#"), kImei + QStringLiteral("\r\n\r\n")},
        {QStringLiteral("ATI"), QStringLiteral("QS900\r\nREVISION 01.001\r\n\r\n")},
    };
    return command + QStringLiteral("\r\r\n") + information.value(command) + QStringLiteral("OK\r\n");
}

/// What the listeners heard and what the driver did, in order.
struct Run : RunListener {
    // The trace interleaves commands with pauses and speed changes, so one list comparison checks
    // the whole order of a run.
    QStringList trace;   ///< "> command", "delay ms", "sleep ms", "select i", "speed i[ refused]"
    QStringList sent;
    QList<int> sentBauds; ///< the port's speed at each command
    QList<int> attemptBauds;
    QList<int> steps;
    RunResult result;

    void AttemptStarted(int attempt, int baud) override
    {
        // Attempts must be announced numbered 1, 2, 3… with none skipped; each one's speed is kept
        // in order.
        QCOMPARE(attempt, attemptBauds.size() + 1);
        attemptBauds << baud;
    }
    void StepStarted(int step, const QString &) override { steps << step; }
};

/// Drives a run of `m` like a port would; `act` is called before each command is carried out,
/// and a run it ends sends nothing more.
Run Drive(const Module &m, Engine &engine, const std::function<void(int sendCount)> &act = {})
{
    Run run;
    RunListeners listeners;
    listeners.Add(&run);
    // The port starts at 9600, not at the search's first speed, so a command sent before the first
    // speed selection would show up at the wrong speed.
    int portBaud = 9600;
    QString text, lastCommand;
    bool detecting = false;
    // The search gets the whole kBauds list, starting at entry 15 (115200 bps).
    Action a = engine.Start({kBauds, 15});
    // The guard ends a run that never reaches End after 500 actions instead of hanging the test.
    for (int guard = 0; a.kind != Action::Kind::End && guard < 500; ++guard) {
        // `act` sees how many commands have gone out so far. If it stopped the engine, CutShort is
        // asked for the next action and the pending command is never sent.
        if (a.kind == Action::Kind::Send && act) {
            act(int(run.sent.size()));
            if (!engine.Running()) {
                a = engine.CutShort(QString());
                continue;
            }
        }
        // Announcing before acting lets Run record attempts and steps in the order they start.
        listeners.Announce(a);
        switch (a.kind) {
        case Action::Kind::Send:
            run.trace << QStringLiteral("> ") + a.command;
            run.sent << a.command;
            run.sentBauds << portBaud;
            lastCommand = a.command;
            text = ReplyOf(m, a.command, detecting ? m.baud : portBaud);
            // Once any reply holds OK, the module answers at its own speed whatever the port's.
            // This is how a 9600 bps module hears the remaining steps sent at 115200.
            detecting = detecting || text.contains(QStringLiteral("OK"));
            a = engine.Replied(text);
            break;
        case Action::Kind::Pause:
            run.trace << (a.pause == PauseKind::Sleep ? QStringLiteral("sleep %1") : QStringLiteral("delay %1")).arg(a.ms);
            // Text from the pause is added to the reply already received, so PauseOver judges both
            // together.
            text += m.late.value(lastCommand);
            a = engine.PauseOver(text);
            break;
        // Selecting an entry always succeeds. A port speed fails when the index is negative (below
        // the list) or listed in `refused`, and the port then keeps its previous speed.
        case Action::Kind::SelectSpeed:
            run.trace << QStringLiteral("select %1").arg(a.speedIndex);
            portBaud = kBauds.at(a.speedIndex);
            a = engine.SpeedSet(true);
            break;
        case Action::Kind::SetPortSpeed: {
            const bool applied = a.speedIndex >= 0 && !m.refused.contains(a.speedIndex);
            run.trace << QStringLiteral("speed %1%2").arg(a.speedIndex).arg(applied ? "" : " refused");
            if (applied)
                portBaud = kBauds.at(a.speedIndex);
            a = engine.SpeedSet(applied);
            break;
        }
        case Action::Kind::End:
            break;
        }
    }
    // "end" is added even if the guard stopped the loop; the result comes from the last action.
    run.trace << QStringLiteral("end");
    run.result = a.result;
    return run;
}

Run Drive(const Module &m)
{
    Engine engine;
    return Drive(m, engine);
}

// The echo ends in "\r\r\n", as in ReplyOf's default, and the information is followed by a blank
// line before OK.
QString Echoed(const QString &command, const QString &information)
{
    return command + QStringLiteral("\r\r\n") + information + QStringLiteral("\r\n\r\nOK\r\n");
}

} // namespace

// Needed so Module can be a column of the data tables.
Q_DECLARE_METATYPE(Module)

class ModuleTestEngineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runEndsWithItsDiagnosis_data()
    {
        QTest::addColumn<Module>("module");
        QTest::addColumn<QString>("lastCommand"); // the sequence is sent up to it
        QTest::addColumn<QString>("diagnosis");   // empty: the run passes
        QTest::addColumn<QString>("imeiText");

        const QString cpin = QStringLiteral("AT+CPIN?"), creg = QStringLiteral("AT+CREG?");
        const QString imei = QStringLiteral("ATD*#06#"), ati = QStringLiteral("ATI");
        const QString passed = QStringLiteral("IMEI: ") + kImei;
        // Each helper builds a module that differs from a passing one only in its reply to one
        // command.
        const auto cpinSays = [&](const char *reply) { return Module().Reply(cpin, Echoed(cpin, reply)); };
        const auto cregSays = [&](const char *reply) { return Module().Reply(creg, Echoed(creg, reply)); };

        QTest::newRow("passing module") << Module() << ati << QString() << passed;
        QTest::newRow("SIM asks for its PIN") << cpinSays("+CPIN: SIM PIN") << cpin << kNoTimelyReplyText << QString();
        QTest::newRow("SIM asks for its PUK") << cpinSays("+CPIN: SIM PUK") << cpin << kNoTimelyReplyText << QString();
        QTest::newRow("SIM absent, +CME ERROR")
            << Module().Reply(cpin, QStringLiteral("AT+CPIN?\r\r\n+CME ERROR: 10\r\n")) << cpin << kSimErrorText
            << QString();
        QTest::newRow("silence at the PIN check") << Module().Reply(cpin, QString()) << cpin << kNoTimelyReplyText
                                                  << QString();
        // Only the echo arrives within the wait; the status and OK come during the pause, and the
        // run still passes.
        Module late = Module().Reply(cpin, QStringLiteral("AT+CPIN?\r\r\n"));
        late.late[cpin] = QStringLiteral("+CPIN: READY\r\n\r\nOK\r\n");
        QTest::newRow("+CPIN: READY during the pause after the command") << late << ati << QString() << passed;

        QTest::newRow("searching 0,2") << cregSays("+CREG: 0,2") << creg << kRegisteringText << QString();
        QTest::newRow("not searching 0,0") << cregSays("+CREG: 0,0") << creg << kRegisteringText << QString();
        QTest::newRow("denied 0,3") << cregSays("+CREG: 0,3") << creg << kDeniedText << QString();
        // Together these rows fix the order of the checks: 0,2 before 0,3, and 0,3 before 0,0.
        QTest::newRow("denied then searching: searching is tested first")
            << cregSays("+CREG: 0,3\r\n+CREG: 0,2") << creg << kRegisteringText << QString();
        QTest::newRow("not searching then denied: denied is tested before not searching")
            << cregSays("+CREG: 0,0\r\n+CREG: 0,3") << creg << kDeniedText << QString();
        QTest::newRow("registered 0,1") << cregSays("+CREG: 0,1") << ati << QString() << passed;
        QTest::newRow("roaming 0,5") << cregSays("+CREG: 0,5") << ati << QString() << passed;
        // In these rows only "+CREG: 0,…" lines fail the run; a report-mode-1 line passes.
        QTest::newRow("searching in report mode 1: 1,2") << cregSays("+CREG: 1,2") << ati << QString() << passed;
        QTest::newRow("no +CREG line at all") << Module().Reply(creg, QStringLiteral("AT+CREG?\r\r\nOK\r\n")) << ati
                                              << QString() << passed;

        QTest::newRow("echo off, IMEI cannot be found")
            << Module().Reply(imei, kImei + QStringLiteral("\r\n\r\nOK\r\n")) << imei << kImeiErrorText << QString();
        QTest::newRow("CR LF after the IMEI's echo")
            << Module().Reply(imei, QStringLiteral("ATD*#06#\r\n") + kImei + QStringLiteral("\r\n\r\nOK\r\n")) << ati
            << QString() << passed;
        // A reply cut off after four digits still passes, with only those digits as the IMEI text.
        QTest::newRow("text ends early after the echo") << Module().Reply(imei, QStringLiteral("ATD*#06#\r\n4901"))
                                                        << ati << QString() << QStringLiteral("IMEI: 4901");
    }

    void runEndsWithItsDiagnosis()
    {
        QFETCH(Module, module);
        QFETCH(QString, lastCommand);
        QFETCH(QString, diagnosis);
        QFETCH(QString, imeiText);

        const Run run = Drive(module);

        QCOMPARE(run.sent, ModuleTestSequenceUpTo(lastCommand));
        QCOMPARE(run.result.diagnosis, diagnosis);
        QCOMPARE(run.result.outcome, diagnosis.isEmpty() ? RunResult::Outcome::Passed : RunResult::Outcome::Failed);
        // A command's step is its place in the sequence plus 3. For AT+CPIN?, the sixth line, that
        // gives 6 + 2 = 8; passing runs end at step 15.
        const int lastStep = int(ModuleTestSequenceUpTo(lastCommand).size()) + 2;
        QCOMPARE(run.result.endedAtStep, diagnosis.isEmpty() ? 15 : lastStep);
        QCOMPARE(run.result.imeiText, imeiText);
        // The IMEI is the text after "IMEI: " (6 characters); both are empty for a failed run.
        QCOMPARE(run.result.imei, imeiText.mid(6));
        QCOMPARE(run.result.identification,
                 diagnosis.isEmpty() ? QStringLiteral("QS900\nREVISION 01.001") : QString());
        QCOMPARE(run.result.attempts, 1);
        // No row changes the module's speed, so every row answers on the first attempt at 115200.
        QCOMPARE(run.result.answeredBaud, 115200);
    }

    void passingRunPausesAsPlanned()
    {
        const Run run = Drive(Module());

        // Entry 15 is selected before the search's AT&F and again after it; AT&F is followed by a
        // 200 ms delay, and the last three commands before ATI by pauses of the sleep kind.
        QCOMPARE(run.trace, (QStringList{
            "select 15", "> AT&F", "delay 200", "select 15",
            "> AT^SBC=0^SBC?", "> AT^SNFD", "> AT&D0X4^SNFS=4^SSYNC=1+CRC=0+CLIP=0+IPR=0", "delay 50",
            "> AT+CCLK?", "delay 10", "> AT+CPIN?", "delay 100", "delay 1", "> AT+CREG?", "> AT+CNMI=2,1",
            "> ATD*#06#", "> AT+CMGF=0", "sleep 50", "> AT&W", "sleep 50", "> ATI", "end"}));
        QCOMPARE(run.steps, (QList<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
        QList<int> shown;
        // Steps 1 to 3 all show as 1, and steps 14 and 15 both show as 12.
        for (int step : {1, 2, 3, 4, 14, 15})
            shown << DisplayOrdinal(step);
        QCOMPARE(shown, (QList<int>{1, 1, 1, 2, 12, 12}));
    }

    void speedSearch_data()
    {
        QTest::addColumn<Module>("module");
        QTest::addColumn<QList<int>>("attemptBauds");
        QTest::addColumn<int>("answeredBaud"); // 0: the search runs out

        QTest::newRow("answers at once") << Module() << QList<int>{115200} << 115200;
        // At 9600 bps, the seventh speed of the unanswered list, the module answers the seventh
        // AT&F.
        QTest::newRow("answers only at 9600 bps: seventh attempt")
            << Module{9600, {}, {}, {}} << UnansweredSearchSpeeds().mid(0, 7) << 9600;
        // Entry 12 (28800 bps) refused: attempt 4 is made again at 38400 bps.
        QTest::newRow("a refused speed leaves the previous one")
            << Module{19200, {}, {}, {12}} << QList<int>{115200, 57600, 38400, 38400, 19200} << 19200;
        // A baud of 0 matches no port speed, so the search uses all 18 attempts.
        QTest::newRow("switched off: 18 attempts, the last two below the list")
            << Module{0, {}, {}, {}} << UnansweredSearchSpeeds() << 0;
    }

    void speedSearch()
    {
        QFETCH(Module, module);
        QFETCH(QList<int>, attemptBauds);
        QFETCH(int, answeredBaud);

        const Run run = Drive(module);

        QCOMPARE(run.attemptBauds, attemptBauds);
        // Each attempt's AT&F goes out at that attempt's speed.
        QCOMPARE(run.sentBauds.mid(0, attemptBauds.size()), attemptBauds);
        QCOMPARE(run.sent.count(QStringLiteral("AT&F")), attemptBauds.size());
        QCOMPARE(run.result.attempts, int(attemptBauds.size()));
        QCOMPARE(run.result.answeredBaud, answeredBaud);
        // Entry 15 is selected before the first attempt and again after the last.
        QCOMPARE(run.trace.first(), QStringLiteral("select 15"));
        QCOMPARE(run.trace.count(QStringLiteral("select 15")), 2);
        const qsizetype reselect = run.trace.lastIndexOf(QStringLiteral("select 15"));
        if (answeredBaud) {
            QCOMPARE(run.result.outcome, RunResult::Outcome::Passed);
            // After the answering AT&F, the full sequence follows; the 11 steps run at 115200
            // because entry 15 is selected again.
            QCOMPARE(run.sent.mid(attemptBauds.size() - 1), ModuleTestSequence());
            QCOMPARE(run.sentBauds.mid(attemptBauds.size()), QList<int>(11, 115200));
            return;
        }
        QCOMPARE(run.result.outcome, RunResult::Outcome::Failed);
        QCOMPARE(run.result.diagnosis, kNoResponseText);
        // A search that runs out ends at step 3 before any step starts.
        QCOMPARE(run.result.endedAtStep, 3);
        QCOMPARE(run.steps, QList<int>());
        QCOMPARE(run.trace.mid(reselect), (QStringList{"select 15", "end"}));
        // Every attempt steps one entry down; below the list the port refuses, as it does after
        // the 18th attempt.
        QCOMPARE(run.trace.filter(QStringLiteral("refused")),
                 (QStringList{"speed -1 refused", "speed -2 refused", "speed -3 refused"}));
        QCOMPARE(run.trace.filter(QStringLiteral("speed ")).size(), 18);
    }

    void cutShort_data()
    {
        QTest::addColumn<bool>("goesOn"); // the driver carries on through the remaining steps
        QTest::addColumn<int>("atSend");  // cut before this command (0: the first AT&F)
        QTest::addColumn<int>("cutAtStep");
        QTest::addColumn<int>("endedAtStep");
        QTest::addColumn<int>("sent");

        // Noting a cut only records it: the run still sends all 12 commands and ends at step 15.
        // The cut is kept at the step of the command it preceded, step 2 for the first AT&F and
        // step 6 for the fourth command.
        QTest::newRow("noted during the search, the window runs out") << true << 0 << 2 << 15 << 12;
        QTest::newRow("noted at step 6, the window runs out") << true << 3 << 6 << 15 << 12;
        // CutShort before the third command ends the run at once at step 5, after two commands.
        QTest::newRow("cut at step 5, the batch stops") << false << 2 << 5 << 5 << 2;
    }

    void cutShort()
    {
        QFETCH(bool, goesOn);
        QFETCH(int, atSend);
        QFETCH(int, cutAtStep);
        QFETCH(int, endedAtStep);
        QFETCH(int, sent);
        Engine engine;
        const QString reason = QStringLiteral("端口被关闭");

        const Run run = Drive(Module(), engine, [&](int sendCount) {
            if (sendCount != atSend)
                return;
            if (goesOn) {
                engine.NoteCutShort(reason);
                // A second note keeps the first reason.
                engine.NoteCutShort(QStringLiteral("窗口被关闭")); // the first reason counts
            } else {
                QCOMPARE(engine.CutShort(reason).kind, Action::Kind::End);
            }
        });

        const RunResult &r = run.result;
        QCOMPARE(r.outcome, RunResult::Outcome::CutShort);
        QCOMPARE(r.cutReason, reason);
        QCOMPARE(r.cutAtStep, cutAtStep);
        QCOMPARE(r.endedAtStep, endedAtStep);
        QCOMPARE(int(run.sent.size()), sent);
        QCOMPARE(engine.Result().outcome, RunResult::Outcome::CutShort);
    }

    void eventsOutOfTurnChangeNothing()
    {
        Engine engine;
        // After Start, Replied and PauseOver return the pending speed selection again; only
        // SpeedSet moves on to AT&F.
        const Action select = engine.Start({kBauds, 15});
        QCOMPARE(engine.Replied(QStringLiteral("OK")).kind, Action::Kind::SelectSpeed);
        QCOMPARE(engine.PauseOver(QStringLiteral("OK")).speedIndex, select.speedIndex);
        QCOMPARE(engine.SpeedSet(true).command, QStringLiteral("AT&F"));

        // A cut noted while the failed run's message box is still open counts.
        Run run = Drive(Module{0, {}, {}, {}}, engine);
        QCOMPARE(run.result.outcome, RunResult::Outcome::Failed);
        // A cut noted after the run ended turns the result into CutShort at step 3 and keeps the
        // failure's diagnosis.
        engine.NoteCutShort(QStringLiteral("设备已断开"));
        QCOMPARE(engine.Result().outcome, RunResult::Outcome::CutShort);
        QCOMPARE(engine.Result().cutAtStep, 3);
        QCOMPARE(engine.Result().diagnosis, kNoResponseText);
    }
};

QTEST_GUILESS_MAIN(ModuleTestEngineTest)
#include "tst_module_test_engine.moc"
