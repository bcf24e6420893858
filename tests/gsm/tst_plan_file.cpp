// Plan files read without a port: one plan that uses every key once against the plan it must
// give, every refusal with its line and key, and the bundled plans (each reads, each written
// back reads as the same plan, classic.toml is the built-in plan as --show-plan writes it).

#include "gsm/plan/PlanFile.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace quillon::moduletest;

namespace {

// Eighteen speeds from 50 to 256000 bps; classicFileIsTheBuiltInPlan passes them with 15 to
// ClassicPlan and expects only 16 speeds back, so ClassicPlan does not keep every entry it is
// given.
const QList<int> kBauds = {50,    75,    110,   150,   300,   600,    1200,   2400,   4800,
                           9600,  14400, 19200, 28800, 38400, 57600, 115200, 128000, 256000};

// Every key of the format, once (line numbers matter to nothing here).
const char *const kEveryKey = R"(# comment
name = "every key"
version = 3
description = "说明: UTF-8"

[search]
command = "AT"
line_end = "cr"
speeds = [9600, 115200]
attempts = 4
answer = "OK"
pause_ms = 20
timeout_ms = 150
back_to_first = true

[[steps]]
name = "iccid"
alternatives = ["AT+CCID", "AT+QCCID"]
line_end = "cr"
end = "regex"
end_regex = '\r\nOK\r\n'
timeout_ms = 900
pause = "sleep"
pause_ms = 30
pause_after_pass_ms = 7
retry = { count = 9, interval_ms = 500, within_ms = 2000, until = 'CCID: \d+' }
checks = [
  { contains = "OK", diagnosis = "没有回答" },
  { not_contains = "ERROR", unless = "READY", diagnosis = "error" },
]
measurements = [
  { name = "rsrp", command = "AT+QCCID", regex = '(\d+)', units = "dBm", conversion = "cesq_rsrp_dbm", low = -110, high = -40.5, marginal = 5, diagnosis = "weak" },
  { name = "rat", regex = '(\w+)', equals = "LTE", matches = 'L.E', one_of = ["LTE", "NB"], check_digit = "luhn" },
]
imei = '(\d{15})'
identification = true
diagnosis = "no ICCID"

[[steps]]
command = "AT+CGATT?"
end = "wait"
retry = { while = '\+CGATT: 0', interval_ms = 1000, within_ms = 5500 }
measurements = [{ name = "attach", regex = '(\d)', equals = 1 }]
)";

// Builds by hand the Plan that kEveryKey must read as, key for key, so a reader that drops or
// mistranslates any one key makes the comparison in everyKeyIsRead fail.
Plan EveryKeyPlan()
{
    Plan p;
    p.identity.name = QStringLiteral("every key");
    // The TOML integer version = 3 is expected back as the text "3", so a version may be written
    // either as a number or as a string.
    p.identity.version = QStringLiteral("3");
    p.description = QStringLiteral("说明: UTF-8");
    p.search.command = QStringLiteral("AT");
    // The word "cr" in the file becomes the character itself; the minimal plan shows that leaving
    // the key out gives "\r\n".
    p.search.lineEnd = QStringLiteral("\r");
    p.search.speeds = {9600, 115200};
    p.search.attempts = 4;
    p.search.answer = QStringLiteral("OK");
    p.search.pauseMs = 20;
    p.search.timeoutMs = 150;
    p.search.backToFirst = true;

    Step a;
    a.number = 4;
    a.name = QStringLiteral("iccid");
    a.alternatives = {QStringLiteral("AT+CCID"), QStringLiteral("AT+QCCID")};
    a.lineEnd = QStringLiteral("\r");
    // The file's end = "regex" selects ReplyEnd::Pattern and makes end_regex required, as the "end
    // regex without its expression" refusal shows.
    a.end = ReplyEnd::Pattern;
    // The TOML literal string keeps its backslashes, so the stored pattern holds the escape
    // sequences for the regular expression to interpret, not CR and LF characters.
    a.endPattern = QStringLiteral("\\r\\nOK\\r\\n");
    a.timeoutMs = 900;
    a.pause = PauseKind::Sleep;
    a.pauseMs = 30;
    a.pauseAfterPassMs = 7;
    // The fields are count, interval, until, while in that order; the file says count = 9, but
    // within_ms 2000 over interval_ms 500 allows 4 tries, and 4 is what the reader must keep.
    a.retry = {4, 500, QStringLiteral("CCID: \\d+"), {}}; // at most 2000 ms of 500 ms intervals
    a.checks = {{TextCheck::Kind::Contains, QStringLiteral("OK"), {}, QStringLiteral("没有回答")},
                {TextCheck::Kind::NotContains, QStringLiteral("ERROR"), QStringLiteral("READY"), QStringLiteral("error")}};
    MeasurementRule rsrp;
    rsrp.name = QStringLiteral("rsrp");
    rsrp.command = QStringLiteral("AT+QCCID");
    rsrp.pattern = QStringLiteral("(\\d+)");
    rsrp.units = QStringLiteral("dBm");
    // The conversion is named in snake case in the file ("cesq_rsrp_dbm") and held as the enum
    // value here.
    rsrp.conversion = Conversion::CesqRsrpDbm;
    rsrp.low = -110;
    rsrp.high = -40.5;
    rsrp.marginal = 5;
    rsrp.diagnosis = QStringLiteral("weak");
    MeasurementRule rat;
    rat.name = QStringLiteral("rat");
    rat.pattern = QStringLiteral("(\\w+)");
    rat.equals = QStringLiteral("LTE");
    rat.matches = QStringLiteral("L.E");
    rat.oneOf = {QStringLiteral("LTE"), QStringLiteral("NB")};
    // check_digit = "luhn" is kept only as this flag; "mod97" is refused in refusals.
    rat.luhn = true;
    a.measurements = {rsrp, rat};
    a.imeiPattern = QStringLiteral("(\\d{15})");
    a.identification = true;
    a.diagnosis = QStringLiteral("no ICCID");

    Step b;
    b.number = 5;
    b.command = QStringLiteral("AT+CGATT?");
    // end = "wait" maps to ReplyEnd::FixedWait, which needs no end_regex.
    b.end = ReplyEnd::FixedWait;
    // No count is given in the file, so the 5 comes from within_ms alone: 5500 / 1000 = 5.5,
    // rounded down to 5 tries.
    b.retry = {5, 1000, {}, QStringLiteral("\\+CGATT: 0")};
    MeasurementRule attach;
    attach.name = QStringLiteral("attach");
    attach.pattern = QStringLiteral("(\\d)");
    // The file's equals = 1 is a TOML integer, yet the rule holds it as the text "1", since equals
    // compares texts.
    attach.equals = QStringLiteral("1");
    b.measurements = {attach};
    p.steps = {a, b};
    return p;
}

// The smallest plan the reader accepts: name, version, a search command and one step with a
// command; everything else takes its default.
const char *const kMinimal = "name = \"p\"\nversion = \"1\"\n[search]\ncommand = \"AT\"\n[[steps]]\ncommand = \"ATI\"\n";

// Reads a bundled plan from the directory the build puts in QUILLON_PLANS_DIR as UTF-8; a file
// that cannot be opened gives an empty string, so the comparisons that follow fail instead of the
// test stopping.
QString ReadBundled(const QString &name)
{
    QFile f(QStringLiteral(QUILLON_PLANS_DIR "/") + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class PlanFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Compares the search section, then each step's retry, checks and measurements, then whole
    // steps, then the whole plan; the narrower QCOMPAREs come first so a mismatch is reported at
    // the part that differs rather than as a bare false from ==.
    void everyKeyIsRead()
    {
        const PlanReading r = ReadPlan(QString::fromUtf8(kEveryKey), QStringLiteral("every.toml"));
        QVERIFY2(r.plan, qPrintable(r.error.Text()));
        const Plan expected = EveryKeyPlan();
        QCOMPARE(r.plan->search, expected.search);
        for (qsizetype i = 0; i < expected.steps.size(); ++i) {
            QCOMPARE(r.plan->steps.at(i).retry, expected.steps.at(i).retry);
            QCOMPARE(r.plan->steps.at(i).checks, expected.steps.at(i).checks);
            QCOMPARE(r.plan->steps.at(i).measurements, expected.steps.at(i).measurements);
            QVERIFY(r.plan->steps.at(i) == expected.steps.at(i));
        }
        QVERIFY(*r.plan == expected);
        // The hash is taken over the text exactly as read, not over a rewritten form, and is 64
        // characters long.
        QCOMPARE(r.plan->identity.hash, PlanHash(QString::fromUtf8(kEveryKey)));
        QCOMPARE(r.plan->identity.hash.size(), 64);
        // Defaults: CR LF, a final result, 300 ms, no pause, no retry; the search stays where it
        // answered and tries 115200 bps alone.
        const PlanReading minimal = ReadPlan(QString::fromLatin1(kMinimal), QStringLiteral("m.toml"));
        QVERIFY(minimal.plan);
        QCOMPARE(minimal.plan->steps.first().lineEnd, QStringLiteral("\r\n"));
        QCOMPARE(minimal.plan->steps.first().end, ReplyEnd::FinalResult);
        QCOMPARE(minimal.plan->steps.first().timeoutMs, kReplyWaitMs);
        QCOMPARE(minimal.plan->search.speeds, QList<int>{115200});
        QCOMPARE(minimal.plan->search.backToFirst, false);
        QCOMPARE(minimal.plan->search.answer, QStringLiteral("OK"));
    }

    // Writing a plan and reading the result must give back an equal Plan; on failure the written
    // text is printed after the error so the line it names can be found.
    void writtenPlansReadBack()
    {
        const Plan every = EveryKeyPlan();
        const PlanReading r = ReadPlan(WritePlan(every), QStringLiteral("w.toml"));
        QVERIFY2(r.plan, qPrintable(r.error.Text() + QLatin1Char('\n') + WritePlan(every)));
        QVERIFY(*r.plan == every);
    }

    // Each row is a plan text that must be refused, the plan line and dotted key the error must
    // name, and a piece of its message; an empty piece is contained in any message, so syntax rows
    // check only the line.
    void refusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message"); // a part of it

        const QString head = QStringLiteral("name = \"p\"\nversion = \"1\"\n[search]\ncommand = \"AT\"\n");
        const QString step = head + QStringLiteral("[[steps]]\ncommand = \"ATI\"\n"); // lines 1..6
        // The unclosed table header "[[steps]" is the fifth line, and a syntax error names no key.
        QTest::newRow("syntax") << head + "[[steps]\n" << 5 << "" << "";
        QTest::newRow("unknown top key") << QStringLiteral("name = \"p\"\nvertion = \"1\"\n") << 2 << "vertion" << "unknown key";
        QTest::newRow("name missing") << QStringLiteral("version = \"1\"\n[search]\ncommand = \"AT\"\n") << 1 << "name" << "missing";
        QTest::newRow("version missing") << QStringLiteral("name = \"p\"\n[search]\ncommand = \"AT\"\n") << 1 << "version" << "missing";
        QTest::newRow("no search") << QStringLiteral("name = \"p\"\nversion = \"1\"\n[[steps]]\ncommand = \"ATI\"\n") << 1 << "search" << "missing";
        QTest::newRow("no steps") << head << 1 << "steps" << "at least one step";
        // speed is not a search key (speeds is); it is the fifth line, just after head.
        QTest::newRow("unknown search key") << head + "speed = [9600]\n[[steps]]\ncommand = \"ATI\"\n" << 5 << "search.speed" << "unknown key";
        QTest::newRow("search command missing") << QStringLiteral("name = \"p\"\nversion = \"1\"\n[search]\nanswer = \"OK\"\n[[steps]]\ncommand = \"ATI\"\n") << 3 << "search.command" << "missing";
        QTest::newRow("speed not a number") << head + "speeds = [9600, \"fast\"]\n" << 5 << "search.speeds" << "speeds in bits per second";
        // Two speeds with attempts = 1 are refused because attempts must be at least the number of
        // speeds; the attempts line is the sixth.
        QTest::newRow("attempts below the speeds") << head + "speeds = [9600, 4800]\nattempts = 1\n" << 6 << "search.attempts" << "at least";
        QTest::newRow("unknown step key") << step + "wait_ms = 5\n" << 7 << "steps[1].wait_ms" << "unknown key";
        QTest::newRow("step without command") << head + "[[steps]]\nname = \"x\"\n" << 5 << "steps[1].command" << "either command or alternatives";
        QTest::newRow("command and alternatives") << step + "alternatives = [\"AT\"]\n" << 5 << "steps[1].command" << "either command or alternatives";
        QTest::newRow("second step's key") << step + "[[steps]]\ncommand = \"AT\"\ntimout_ms = 1\n" << 9 << "steps[2].timout_ms" << "unknown key";
        QTest::newRow("line end") << step + "line_end = \"lf\"\n" << 7 << "steps[1].line_end" << "crlf or cr";
        QTest::newRow("end") << step + "end = \"ok\"\n" << 7 << "steps[1].end" << "final or regex or wait";
        QTest::newRow("end regex without its expression") << step + "end = \"regex\"\n" << 7 << "steps[1].end" << "end_regex";
        QTest::newRow("bad end_regex") << step + "end = \"regex\"\nend_regex = '(OK'\n" << 8 << "steps[1].end_regex" << "not a regular expression";
        QTest::newRow("timeout zero") << step + "timeout_ms = 0\n" << 7 << "steps[1].timeout_ms" << "whole number from 1";
        QTest::newRow("timeout a text") << step + "timeout_ms = \"300\"\n" << 7 << "steps[1].timeout_ms" << "whole number";
        QTest::newRow("pause kind") << step + "pause = \"wait\"\n" << 7 << "steps[1].pause" << "none or delay or sleep";
        QTest::newRow("pause negative") << step + "pause_ms = -1\n" << 7 << "steps[1].pause_ms" << "whole number from 0";
        QTest::newRow("identification not a flag") << step + "identification = 1\n" << 7 << "steps[1].identification" << "true or false";
        // An imei pattern must capture the IMEI in exactly one group; '\d{15}' has none.
        QTest::newRow("imei without a group") << step + "imei = '\\d{15}'\n" << 7 << "steps[1].imei" << "exactly 1 capturing group";
        QTest::newRow("retry without count") << step + "retry = { interval_ms = 5 }\n" << 7 << "steps[1].retry.count" << "count or within_ms";
        // within_ms alone is refused because the number of tries is derived from it by dividing by
        // interval_ms, which must then be above 0.
        QTest::newRow("retry within without interval") << step + "retry = { within_ms = 5000 }\n" << 7 << "steps[1].retry.interval_ms" << "interval_ms above 0";
        QTest::newRow("retry until and while") << step + "retry = { count = 2, interval_ms = 1, until = 'a', while = 'b' }\n" << 7 << "steps[1].retry.while" << "not both";
        QTest::newRow("unknown retry key") << step + "retry = { count = 2, every_ms = 1 }\n" << 7 << "steps[1].retry.every_ms" << "unknown key";
        QTest::newRow("check without diagnosis") << step + "checks = [{ contains = \"OK\" }]\n" << 7 << "steps[1].checks[1].diagnosis" << "missing";
        QTest::newRow("check with both") << step + "checks = [{ contains = \"OK\", not_contains = \"E\", diagnosis = \"d\" }]\n" << 7 << "steps[1].checks[1].contains" << "either contains or not_contains";
        QTest::newRow("unknown check key") << step + "checks = [{ contain = \"OK\", diagnosis = \"d\" }]\n" << 7 << "steps[1].checks[1].contain" << "unknown key";
        QTest::newRow("checks not tables") << step + "checks = [\"OK\"]\n" << 7 << "steps[1].checks" << "list of tables";
        const QString m = step + QStringLiteral("[[steps.measurements]]\nname = \"rsrp\"\nregex = '(\\d+)'\n"); // lines 7..9
        QTest::newRow("unknown measurement key") << m + "limit = 5\n" << 10 << "steps[1].measurements[1].limit" << "unknown key";
        QTest::newRow("measurement without regex") << step + "[[steps.measurements]]\nname = \"x\"\n" << 7 << "steps[1].measurements[1].regex" << "missing";
        QTest::newRow("regex with two groups") << step + "[[steps.measurements]]\nname = \"x\"\nregex = '(a)(b)'\n" << 9 << "steps[1].measurements[1].regex" << "exactly 1 capturing group, has 2";
        QTest::newRow("name not a column") << step + "[[steps.measurements]]\nname = \"signal level\"\nregex = '(a)'\n" << 8 << "steps[1].measurements[1].name" << "letters, digits";
        QTest::newRow("unknown conversion") << m + "conversion = \"csq\"\n" << 10 << "steps[1].measurements[1].conversion" << "csq_rssi_dbm";
        QTest::newRow("low above high") << m + "low = 5\nhigh = 1\n" << 11 << "steps[1].measurements[1].high" << "not be below low";
        QTest::newRow("low a text") << m + "low = \"-110\"\n" << 10 << "steps[1].measurements[1].low" << "must be a number";
        QTest::newRow("marginal without limits") << m + "marginal = 5\n" << 10 << "steps[1].measurements[1].marginal" << "needs low or high";
        QTest::newRow("marginal negative") << m + "low = 1\nmarginal = -1\n" << 11 << "steps[1].measurements[1].marginal" << "not be negative";
        QTest::newRow("bad matches") << m + "matches = '['\n" << 10 << "steps[1].measurements[1].matches" << "not a regular expression";
        QTest::newRow("one_of numbers") << m + "one_of = [1, 5]\n" << 10 << "steps[1].measurements[1].one_of" << "list of texts";
        QTest::newRow("check digit") << m + "check_digit = \"mod97\"\n" << 10 << "steps[1].measurements[1].check_digit" << "luhn";
        // A measurement's command must be one of its step's alternatives; this step has a single
        // command and no alternatives, so AT+CSQ is refused.
        QTest::newRow("measurement command not an alternative") << m + "command = \"AT+CSQ\"\n" << 10 << "steps[1].measurements[1].command" << "not one of the step's alternatives";
        QTest::newRow("measured twice") << m + "[[steps]]\ncommand = \"AT\"\n[[steps.measurements]]\nname = \"rsrp\"\nregex = '(a)'\n" << 13 << "steps[2].measurements[1].name" << "measured twice";
        // A backslash escape that TOML does not define, such as \q, stops the parse as a syntax
        // error on the sixth line rather than being kept as text.
        QTest::newRow("unknown escape is a syntax error") << head + "[[steps]]\ncommand = \"AT\\q\"\n" << 6 << "" << "";
    }
    // Besides line, key and message, the formatted error must begin with the file name given to
    // ReadPlan, then the line, then ": ".
    void refusals()
    {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(QString, key);
        QFETCH(QString, message);
        const PlanReading r = ReadPlan(text, QStringLiteral("plans/x.toml"));
        QVERIFY(!r.plan);
        QCOMPARE(r.error.line, line);
        QCOMPARE(r.error.key, key);
        QVERIFY2(r.error.message.contains(message), qPrintable(r.error.message));
        QVERIFY(!r.error.message.isEmpty());
        QVERIFY(r.error.Text().startsWith(QStringLiteral("plans/x.toml:%1: ").arg(line)));
    }

    // One row per *.toml in the plans directory; the expected plan name is the file name without
    // its five-character ".toml", e.g. "classic" for classic.toml.
    void bundledPlans_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        for (const QString &file : QDir(QStringLiteral(QUILLON_PLANS_DIR)).entryList({QStringLiteral("*.toml")}))
            QTest::newRow(qPrintable(file)) << file << file.chopped(5);
    }
    // Each bundled plan must read, carry its file's name, and survive a write-and-read round trip
    // unchanged.
    void bundledPlans()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        const QString text = ReadBundled(file);
        const PlanReading r = ReadPlan(text, file);
        QVERIFY2(r.plan, qPrintable(r.error.Text()));
        QCOMPARE(r.plan->identity.name, name);
        const PlanReading again = ReadPlan(WritePlan(*r.plan), file);
        QVERIFY2(again.plan, qPrintable(again.error.Text()));
        QVERIFY(*again.plan == *r.plan);
    }

    // The bundled classic.toml must equal byte for byte what WritePlan makes of the built-in plan,
    // and the built-in plan's hash is taken over that written text, just as a read plan's hash is
    // over its file text.
    void classicFileIsTheBuiltInPlan()
    {
        const Plan classic = ClassicPlan(kBauds, 15);
        QCOMPARE(ReadBundled(QStringLiteral("classic.toml")), WritePlan(classic));
        QCOMPARE(classic.identity.hash, PlanHash(WritePlan(classic)));
        QCOMPARE(classic.search.speeds.size(), 16);
        QCOMPARE(classic.search.attempts, 18);
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object; no slot here needs an
// event loop.
QTEST_APPLESS_MAIN(PlanFileTest)
#include "tst_plan_file.moc"
