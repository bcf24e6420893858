// The engine on plans, without a port. The classic plan file against the built-in sequence: for
// a table of modules, the same actions (bytes, line ends, waits, pauses, speeds) and the same
// result. The lte plan against a table of module states: each failing state gives its
// diagnosis at its step, each measurement its verdict; retries, alternatives and the search's
// order of speeds as planned.

#include "gsm/plan/ModuleTestEngine.h"
#include "gsm/plan/PlanFile.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QTest>

using namespace quillon::moduletest;

namespace {

// Eighteen speed entries handed to the engine as the search's table; index 15 is 115200 bps, so
// index 14 is 57600, 10 is 14400 and 3 is 150.
const QList<int> kBauds = {50,    75,    110,   150,   300,   600,    1200,   2400,   4800,
                           9600,  14400, 19200, 28800, 38400, 57600, 115200, 128000, 256000};
// Fifteen digits answered by both ATD*#06# and AT+CGSN by default; the lte plan passes it, while
// the row that changes its last digit from 8 to 9 fails its check.
const QString kImei = QStringLiteral("490154203237518");

/// A scripted module: what each command's wait leaves in the receive text (the n-th ask gets the
/// n-th reply, the last repeats), what arrives during the pause after it, the speed it answers at.
struct Module {
    int baud = 115200; ///< 0: never answers
    // Scripted replies are used at any port speed, whatever baud says; only unscripted commands
    // depend on the module's speed matching the port's.
    QHash<QString, QStringList> replies;
    // Keyed by the command sent last; its text is appended at every pause that follows that
    // command, not just the first.
    QHash<QString, QString> late;
    // Only SetPortSpeed actions are refused by index; a SelectSpeed always moves the port.
    QSet<int> refused; ///< speed entries the port refuses

    // Builds an echoed reply: command, CR CR LF, the information, a blank line, then OK. Calling
    // it again for the same command queues the next ask's reply, so three calls script the first
    // three asks.
    Module &Say(const QString &command, const QString &information)
    {
        replies[command] << command + QStringLiteral("\r\r\n") + information + QStringLiteral("\r\n\r\nOK\r\n");
        return *this;
    }
    // Queues the text verbatim, which may have no echo, be cut short or be empty; an empty entry
    // still counts as a script, so that ask gets silence instead of the default reply.
    Module &Raw(const QString &command, const QString &text)
    {
        replies[command] << text;
        return *this;
    }
};

// Answers unscripted commands with echo, the command's information if the table has one, then OK;
// a command missing from the table gets the echo and a bare OK, e.g. "AT" gives "AT\r\r\nOK\r\n".
QString DefaultReply(const QString &command)
{
    static const QHash<QString, QString> information = {
        {QStringLiteral("AT+CPIN?"), QStringLiteral("+CPIN: READY")},
        {QStringLiteral("AT+CREG?"), QStringLiteral("+CREG: 0,1")},
        {QStringLiteral("ATD*#06#"), kImei},
        {QStringLiteral("ATI"), QStringLiteral("Quillon LTE\r\nRevision: 1.0")},
        {QStringLiteral("AT+CGMI"), QStringLiteral("Quillon")},
        {QStringLiteral("AT+CGMM"), QStringLiteral("QL1")},
        {QStringLiteral("AT+CGMR"), QStringLiteral("QL1_V1.0")},
        {QStringLiteral("AT+CGSN"), kImei},
        {QStringLiteral("AT+CIMI"), QStringLiteral("460001234567890")},
        {QStringLiteral("AT+CCID"), QStringLiteral("+CCID: 89860012345678901234")},
        {QStringLiteral("AT+CFUN?"), QStringLiteral("+CFUN: 1")},
        {QStringLiteral("AT+CEREG?"), QStringLiteral("+CEREG: 0,1")},
        {QStringLiteral("AT+CESQ"), QStringLiteral("+CESQ: 99,99,255,255,25,55")},
        {QStringLiteral("AT+CSQ"), QStringLiteral("+CSQ: 20,99")},
        {QStringLiteral("AT+COPS?"), QStringLiteral("+COPS: 0,0,\"Quillon Net\",7")},
        {QStringLiteral("AT+CGATT?"), QStringLiteral("+CGATT: 1")},
    };
    // These three ICCID commands answer ERROR unless scripted, so in the lte plan only AT+CCID
    // succeeds by default and the "no ICCID command" row, which scripts AT+CCID as ERROR, runs
    // through all four.
    if (command == QLatin1String("AT+QCCID") || command == QLatin1String("AT+ICCID") || command == QLatin1String("AT+CICCID"))
        return command + QStringLiteral("\r\r\nERROR\r\n");
    // An absent key yields an empty string, which selects the bare-OK form below.
    const QString info = information.value(command);
    return command + QStringLiteral("\r\r\n") + (info.isEmpty() ? QString() : info + QStringLiteral("\r\n\r\n")) +
           QStringLiteral("OK\r\n");
}

struct Run {
    // Each action is stored through Describe, so comparing two lists compares every field the
    // engine chose.
    QStringList actions; ///< every action, every field that reaches the line
    // The commands sent, in order and with repeats, for the last-command and ask-count checks.
    QStringList sent;
    RunResult result;
};

// Turns an action into one line holding every field of its kind; a line end other than CR LF
// prints as CR, the reply end is printed as its enum's integer, and an empty end pattern leaves
// two spaces.
QString Describe(const Action &a)
{
    switch (a.kind) {
    case Action::Kind::Send:
        return QStringLiteral("send %1 %2 step %3 attempt %4 at %5 end %6 %7 within %8")
            .arg(a.command, a.lineEnd == QLatin1String("\r\n") ? QStringLiteral("CRLF") : QStringLiteral("CR"))
            .arg(a.step).arg(a.attempt).arg(a.baud).arg(int(a.end)).arg(a.endPattern).arg(a.timeoutMs);
    case Action::Kind::Pause:
        return QStringLiteral("pause %1 %2").arg(int(a.pause)).arg(a.ms);
    case Action::Kind::SelectSpeed:
        return QStringLiteral("select %1 at %2").arg(a.speedIndex).arg(a.baud);
    case Action::Kind::SetPortSpeed:
        return QStringLiteral("speed %1 at %2").arg(a.speedIndex).arg(a.baud);
    case Action::Kind::End:
        return QStringLiteral("end");
    }
    // Reached only for a kind value outside the enum.
    return {};
}

// Plays the module against the engine: each action is answered by exactly one engine call, which
// returns the next action. The port starts at 9600 bps regardless of the module, so nothing
// unscripted is heard until the engine sets a speed.
Run Drive(const Plan &plan, const Module &m)
{
    Engine engine(plan);
    Run run;
    QHash<QString, int> asked;
    int portBaud = 9600;
    QString text, last;
    // The engine starts from kBauds with entry 15, 115200 bps, selected.
    Action a = engine.Start({kBauds, 15});
    // The guard stops a plan that never ends after 2000 actions, so the test fails on its
    // comparisons instead of hanging.
    for (int guard = 0; a.kind != Action::Kind::End && guard < 2000; ++guard) {
        run.actions << Describe(a);
        switch (a.kind) {
        case Action::Kind::Send: {
            run.sent << a.command;
            last = a.command;
            // Counts asks per command before this one: the first ask gets n = 0, and qMin below
            // keeps returning the last scripted reply, e.g. the fifth ask of a three-reply script
            // gets the third.
            const int n = asked[a.command]++;
            const QStringList &script = m.replies.value(a.command);
            // The receive text is replaced on each send, so a reply never carries text from an
            // earlier command.
            if (!script.isEmpty())
                text = script.at(qMin(n, int(script.size()) - 1));
            else
                text = m.baud == portBaud ? DefaultReply(a.command) : QString();
            a = engine.Replied(text);
            break;
        }
        case Action::Kind::Pause:
            // Late text is added to what the wait already left, and PauseOver judges the whole,
            // which is how "READY during the pause" completes a reply that was only an echo.
            text += m.late.value(last);
            a = engine.PauseOver(text);
            break;
        case Action::Kind::SelectSpeed:
            portBaud = a.baud;
            a = engine.SpeedSet(true);
            break;
        case Action::Kind::SetPortSpeed: {
            // A speed of 0 or a refused entry leaves the port where it was and tells the engine
            // the change failed.
            const bool applied = a.baud > 0 && !m.refused.contains(a.speedIndex);
            if (applied)
                portBaud = a.baud;
            a = engine.SpeedSet(applied);
            break;
        }
        case Action::Kind::End:
            break;
        }
    }
    // The closing action, normally End, is recorded too, so every action list ends with "end" and
    // its result is taken from it.
    run.actions << Describe(a);
    run.result = a.result;
    return run;
}

// Reads the named plan from the plans directory; a file that cannot be opened or read gives a
// default Plan, so callers verify its steps aren't empty before driving it.
Plan Bundled(const char *name)
{
    QFile f(QStringLiteral(QUILLON_PLANS_DIR "/%1.toml").arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const PlanReading r = ReadPlan(QString::fromUtf8(f.readAll()), f.fileName());
    return r.plan.value_or(Plan());
}

// Lists measurements in the result's order as "name=value verdict", joined by comma and space,
// e.g. "imei=490154203237519 fail".
QString Verdicts(const RunResult &r)
{
    QStringList v;
    for (const MeasurementResult &m : r.measurements)
        v << m.name + QLatin1Char('=') + m.value + QLatin1Char(' ') + VerdictName(m.verdict);
    return v.join(QStringLiteral(", "));
}

} // namespace

// Lets data rows carry a whole scripted Module.
Q_DECLARE_METATYPE(Module)

class PlanEngineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is one module; the test drives both plans against it, so the rows cover each branch
    // the classic sequence can take: PIN check replies, registration states, IMEI reply shapes and
    // the speed search.
    void classicFileRunsAsTheBuiltInPlan_data()
    {
        QTest::addColumn<Module>("module");
        const QString cpin = QStringLiteral("AT+CPIN?"), creg = QStringLiteral("AT+CREG?"), imei = QStringLiteral("ATD*#06#");
        QTest::newRow("passing") << Module();
        QTest::newRow("PIN asked") << Module().Say(cpin, QStringLiteral("+CPIN: SIM PIN"));
        QTest::newRow("no SIM, +CME ERROR") << Module().Raw(cpin, QStringLiteral("AT+CPIN?\r\r\n+CME ERROR: 10\r\n"));
        QTest::newRow("silent at the PIN check") << Module().Raw(cpin, QString());
        // Only the echo arrives within the command's wait; READY and OK come in the pause after
        // it.
        Module late = Module().Raw(cpin, QStringLiteral("AT+CPIN?\r\r\n"));
        late.late[cpin] = QStringLiteral("+CPIN: READY\r\n\r\nOK\r\n");
        QTest::newRow("READY during the pause") << late;
        QTest::newRow("searching") << Module().Say(creg, QStringLiteral("+CREG: 0,2"));
        QTest::newRow("denied") << Module().Say(creg, QStringLiteral("+CREG: 0,3"));
        QTest::newRow("not searching") << Module().Say(creg, QStringLiteral("+CREG: 0,0"));
        // Both registration lines arrive in the one reply.
        QTest::newRow("denied and searching") << Module().Say(creg, QStringLiteral("+CREG: 0,3\r\n+CREG: 0,2"));
        QTest::newRow("roaming") << Module().Say(creg, QStringLiteral("+CREG: 0,5"));
        // The IMEI reply lacks the echoed command line.
        QTest::newRow("IMEI without echo") << Module().Raw(imei, kImei + QStringLiteral("\r\n\r\nOK\r\n"));
        QTest::newRow("IMEI cut short") << Module().Raw(imei, QStringLiteral("ATD*#06#\r\n4901"));
        Module off;
        off.baud = 0;
        QTest::newRow("no answer at any speed") << off;
        Module slow;
        slow.baud = 9600;
        QTest::newRow("answers at 9600 bps only") << slow;
        // Nothing answers, so the search runs through every entry and hits each refused speed on
        // the way; both plans must react to the refusals alike.
        Module refusing;
        refusing.baud = 0;
        refusing.refused = {14, 10, 3};
        QTest::newRow("port refuses some speeds") << refusing;
    }
    void classicFileRunsAsTheBuiltInPlan()
    {
        QFETCH(Module, module);
        const Plan classic = Bundled("classic");
        QVERIFY(!classic.steps.isEmpty());
        const Run file = Drive(classic, module);
        const Run builtIn = Drive(StandardPlan(), module);
        // Equal action lists mean equal bytes, line ends, steps, attempts, speeds, reply ends and
        // waits at every point of the run.
        QCOMPARE(file.actions, builtIn.actions);
        QCOMPARE(file.result.outcome, builtIn.result.outcome);
        QCOMPARE(file.result.diagnosis, builtIn.result.diagnosis);
        QCOMPARE(file.result.endedAtStep, builtIn.result.endedAtStep);
        QCOMPARE(file.result.attempts, builtIn.result.attempts);
        QCOMPARE(file.result.answeredBaud, builtIn.result.answeredBaud);
        QCOMPARE(file.result.imeiText, builtIn.result.imeiText);
        QCOMPARE(file.result.identification, builtIn.result.identification);
        // The result names the plan it ran, which is the one field the two runs may differ in.
        QCOMPARE(file.result.plan.name, QStringLiteral("classic"));
        QVERIFY(builtIn.result.plan.name.isEmpty());
        QVERIFY(file.result.measurements.isEmpty());
    }

    // One row per module state; the test drives the bundled lte plan and checks the diagnosis, the
    // command it ended on and the measurements read before it stopped.
    void ltePlanJudgesEachState_data()
    {
        QTest::addColumn<Module>("module");
        QTest::addColumn<QString>("diagnosis"); // empty: passes
        QTest::addColumn<QString>("lastCommand");
        // How often lastCommand appears among the sent commands, retries included.
        QTest::addColumn<int>("asks"); // of lastCommand
        QTest::addColumn<QString>("verdicts"); // of the measurements read, in order

        // Cumulative measurement strings: rows that stop earlier expect one of these prefixes,
        // sometimes followed by the failing measurement.
        const QString read = QStringLiteral("manufacturer=Quillon pass, model=QL1 pass, firmware=QL1_V1.0 pass, imei=%1 pass").arg(kImei);
        const QString sim = read + QStringLiteral(", imsi=460001234567890 pass, iccid=89860012345678901234 pass, registration=1 pass");
        const QString all = sim + QStringLiteral(", rsrp=-86 pass, rsrq=-7.5 pass, operator=Quillon Net pass, access_technology=7 pass");
        const QString cereg = QStringLiteral("AT+CEREG?"), cesq = QStringLiteral("AT+CESQ"), cgatt = QStringLiteral("AT+CGATT?");

        QTest::newRow("passing") << Module() << "" << cgatt << 1 << all;
        QTest::newRow("no SIM") << Module().Raw(QStringLiteral("AT+CPIN?"), QStringLiteral("AT+CPIN?\r\r\n+CME ERROR: 10\r\n"))
                                << "no SIM card" << "AT+CPIN?" << 1 << read;
        QTest::newRow("PIN asked") << Module().Say(QStringLiteral("AT+CPIN?"), QStringLiteral("+CPIN: SIM PIN"))
                                   << "the SIM card asks for its PIN" << "AT+CPIN?" << 1 << read;
        QTest::newRow("IMEI with a wrong check digit") << Module().Say(QStringLiteral("AT+CGSN"), QStringLiteral("490154203237519"))
            << "IMEI missing or its check digit is wrong" << "AT+CGSN" << 1
            << "manufacturer=Quillon pass, model=QL1 pass, firmware=QL1_V1.0 pass, imei=490154203237519 fail";
        QTest::newRow("ICCID by the second command") << Module().Raw(QStringLiteral("AT+CCID"), QStringLiteral("AT+CCID\r\r\nERROR\r\n"))
                                                         .Say(QStringLiteral("AT+QCCID"), QStringLiteral("+QCCID: 89860012345678901234"))
            << "" << cgatt << 1 << all;
        QTest::newRow("no ICCID command") << Module().Raw(QStringLiteral("AT+CCID"), QStringLiteral("AT+CCID\r\r\nERROR\r\n"))
            << "no ICCID command answered (AT+CCID, AT+QCCID, AT+ICCID, AT+CICCID)" << "AT+CICCID" << 1
            << read + QStringLiteral(", imsi=460001234567890 pass");
        QTest::newRow("minimum functionality") << Module().Say(QStringLiteral("AT+CFUN?"), QStringLiteral("+CFUN: 4"))
            << "the module is not at full functionality (+CFUN not 1)" << "AT+CFUN?" << 1
            << read + QStringLiteral(", imsi=460001234567890 pass, iccid=89860012345678901234 pass");
        Module later;
        // The first two asks report searching and the third and later ones roaming, so
        // registration reads 5 instead of 1.
        later.Say(cereg, QStringLiteral("+CEREG: 0,2")).Say(cereg, QStringLiteral("+CEREG: 0,2")).Say(cereg, QStringLiteral("+CEREG: 0,5"));
        QTest::newRow("registered on the third ask, roaming") << later << "" << cgatt << 1
            << QString(all).replace(QStringLiteral("registration=1"), QStringLiteral("registration=5"));
        // Thirty-one asks leave thirty of the 2000 ms retry pauses seen in
        // retriesPauseTheirInterval between them, the 60 s the diagnosis names.
        QTest::newRow("still searching after 60 s") << Module().Say(cereg, QStringLiteral("+CEREG: 0,2"))
            << "not registered after 60 s: still searching" << cereg << 31 << read + QStringLiteral(", imsi=460001234567890 pass, iccid=89860012345678901234 pass");
        QTest::newRow("denied") << Module().Say(cereg, QStringLiteral("+CEREG: 0,3")) << "registration denied by the network"
            << cereg << 1 << read + QStringLiteral(", imsi=460001234567890 pass, iccid=89860012345678901234 pass");
        // chopped(6) drops "1 pass" from the end of sim, leaving "registration=" for the failing
        // value 0.
        QTest::newRow("not registered, not searching") << Module().Say(cereg, QStringLiteral("+CEREG: 0,0"))
            << "not registered on the network" << cereg << 1 << sim.chopped(6) + QStringLiteral("0 fail");
        // The expected values follow RSRP = sixth field − 141 and RSRQ = fifth field / 2 − 20: 25
        // gives −116 dBm here, 55 gives −86 and 33 gives −108, while 25 in the fifth field gives
        // −7.5.
        QTest::newRow("weak signal: RSRP -116 dBm") << Module().Say(cesq, QStringLiteral("+CESQ: 99,99,255,255,25,25"))
            << "RSRP too weak: check the antenna" << cesq << 1 << sim + QStringLiteral(", rsrp=-116 fail, rsrq=-7.5 pass");
        QTest::newRow("marginal signal: RSRP -108 dBm") << Module().Say(cesq, QStringLiteral("+CESQ: 99,99,255,255,25,33"))
            << "" << cgatt << 1 << QString(all).replace(QStringLiteral("rsrp=-86 pass"), QStringLiteral("rsrp=-108 marginal"));
        // The "not known" value 255 is reported as it stands and both measurements fail.
        QTest::newRow("RSRP not known") << Module().Say(cesq, QStringLiteral("+CESQ: 99,99,255,255,255,255"))
            << "RSRP too weak: check the antenna" << cesq << 1 << sim + QStringLiteral(", rsrp=255 fail, rsrq=255 fail");
        // With AT+CESQ refused, the default "+CSQ: 20,99" is read instead; −113 + 2 × 20 gives the
        // expected −73 dBm.
        QTest::newRow("no CESQ: CSQ instead") << Module().Raw(cesq, QStringLiteral("AT+CESQ\r\r\nERROR\r\n")) << "" << cgatt << 1
            << sim + QStringLiteral(", rssi=-73 pass, operator=Quillon Net pass, access_technology=7 pass");
        // chopped(24) removes "access_technology=7 pass" so the failing technology 0 can take its
        // place.
        QTest::newRow("on GSM") << Module().Say(QStringLiteral("AT+COPS?"), QStringLiteral("+COPS: 0,0,\"Quillon Net\",0"))
            << "not on an LTE network" << "AT+COPS?" << 1 << QString(all).chopped(24) + QStringLiteral("access_technology=0 fail");
        QTest::newRow("attach refused") << Module().Say(cgatt, QStringLiteral("+CGATT: 0")) << "not attached to the packet domain"
            << cgatt << 16 << all;
        Module off;
        off.baud = 0;
        // A module that never answers reads no measurement, so the verdicts are empty.
        QTest::newRow("no answer") << off << kNoAnswer << "AT" << 8 << "";
    }
    void ltePlanJudgesEachState()
    {
        QFETCH(Module, module);
        QFETCH(QString, diagnosis);
        QFETCH(QString, lastCommand);
        QFETCH(int, asks);
        QFETCH(QString, verdicts);
        const Plan lte = Bundled("lte");
        QVERIFY(!lte.steps.isEmpty());
        const Run run = Drive(lte, module);
        QCOMPARE(run.result.diagnosis, diagnosis);
        QCOMPARE(run.result.outcome, diagnosis.isEmpty() ? RunResult::Outcome::Passed : RunResult::Outcome::Failed);
        QCOMPARE(run.sent.last(), lastCommand);
        QCOMPARE(int(run.sent.count(lastCommand)), asks);
        QCOMPARE(Verdicts(run.result), verdicts);
        QCOMPARE(run.result.plan.name, QStringLiteral("lte"));
        // Only a passing run must end at the plan's pass step; a failing run is compared with
        // itself.
        QCOMPARE(run.result.endedAtStep, diagnosis.isEmpty() ? PassStep(lte) : run.result.endedAtStep);
        if (diagnosis.isEmpty()) {
            QCOMPARE(run.result.imei, kImei);
            QCOMPARE(run.result.identification, QStringLiteral("Quillon LTE\nRevision: 1.0"));
            // On a pass the search's command, AT, is the first one sent.
            QCOMPARE(run.sent.first(), QStringLiteral("AT"));
        }
    }

    // The lte plan asks AT+CEREG? again after a searching reply; the action right after the first
    // ask must be that step's 2000 ms pause, then the second ask of step 14.
    void retriesPauseTheirInterval()
    {
        Module later;
        later.Say(QStringLiteral("AT+CEREG?"), QStringLiteral("+CEREG: 0,2")).Say(QStringLiteral("AT+CEREG?"), QStringLiteral("+CEREG: 0,1"));
        const Run run = Drive(Bundled("lte"), later);
        qsizetype first = 0;
        while (first < run.actions.size() && !run.actions.at(first).startsWith(QStringLiteral("send AT+CEREG?")))
            ++first;
        // Fails instead of reading past the list when AT+CEREG? is never sent or has no two
        // actions after it.
        QVERIFY(first + 2 < run.actions.size());
        QCOMPARE(run.actions.at(first + 1), QStringLiteral("pause 1 2000"));
        QVERIFY(run.actions.at(first + 2).startsWith(QStringLiteral("send AT+CEREG? CRLF step 14")));
    }

    void searchTriesThePlansSpeedsInOrder()
    {
        Module slow;
        slow.baud = 19200;
        // The module only answers at 19200 bps, so the search must walk the plan's own speed list
        // until it reaches that speed.
        const Run run = Drive(Bundled("lte"), slow);
        QStringList speeds;
        for (const QString &a : run.actions)
            if (a.startsWith(QStringLiteral("select")) || a.startsWith(QStringLiteral("speed")))
                speeds << a.section(QLatin1Char(' '), 3);
        // From the first speed through the list; the run stays at the speed that answered.
        QCOMPARE(speeds, QStringList({"115200", "921600", "460800", "230400", "57600", "38400", "19200", "19200"}));
        QCOMPARE(run.result.answeredBaud, 19200);
        // 19200 bps is the seventh speed tried, so the answering attempt is number 7.
        QCOMPARE(run.result.attempts, 7);
        // The second-to-last action, before "end", is a send that still goes out at 19200 bps.
        QVERIFY(run.actions.at(run.actions.size() - 2).contains(QStringLiteral(" at 19200 ")));
    }

    void lineEndAndReplyEndReachTheDriver()
    {
        // A plan written inline: a CR-ended AT search, one step ending on a regex with a 180 s
        // limit, one ending by waiting out its time; the literal TOML string keeps the backslashes
        // of '\)\)'.
        PlanReading r = ReadPlan(QStringLiteral("name = \"p\"\nversion = \"1\"\n[search]\ncommand = \"AT\"\nline_end = \"cr\"\n"
                                                "[[steps]]\ncommand = \"AT+COPS=?\"\nend = \"regex\"\nend_regex = '\\)\\)'\n"
                                                "timeout_ms = 180000\n[[steps]]\ncommand = \"AT\"\nend = \"wait\"\n"),
                                 QStringLiteral("p.toml"));
        QVERIFY(r.plan);
        const Run run = Drive(*r.plan, Module());
        // Action 1 is the search's attempt at step 2: CR line end, reply end 0, and the empty
        // pattern gives the double space.
        QCOMPARE(run.actions.at(1), QStringLiteral("send AT CR step 2 attempt 1 at 115200 end 0  within 300"));
        // The step's own line end is CR LF even though the search used CR; the regex and the
        // 180000 ms limit pass through unchanged.
        QCOMPARE(run.actions.at(3), QStringLiteral("send AT+COPS=? CRLF step 4 attempt 0 at 115200 end 1 \\)\\) within 180000"));
        QCOMPARE(run.actions.at(4), QStringLiteral("send AT CRLF step 5 attempt 0 at 115200 end 2  within 300"));
        QCOMPARE(run.result.endedAtStep, 6);
    }
};

// The engine and the plan reader need no application object, so the tests run without one.
QTEST_APPLESS_MAIN(PlanEngineTest)
#include "tst_plan_engine.moc"
