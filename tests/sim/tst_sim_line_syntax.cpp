// V.250 command-line handling: splitting, echo, line ends, chaining and malformed input.
#include "ModuleBench.h"
#include "sim/AtCommandLine.h"

#include <QtTest>

using namespace quillon::sim;
using namespace quillon::sim::test;

// Parses bodies directly with ParseCommandLine, then drives a bench byte by byte for echo, line
// ends, buffering, delays and recording.
class SimLineSyntax : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void exchange_data();
    void exchange();
    void echoFollowsEveryCharacter();
    void echoOffAndOn();
    void overlongLineIsBoundedAndRefused();
    void binaryGarbageIsIgnored();
    void lineEndCanBeChangedWithS3();
    void replyDelayHoldsTheReply();
    void recordsEachLineWithTimeAndSpeed();
};

// Rows give a body without its AT prefix and the parsed commands as name/form/args, joined with
// "|". A null QString means the parse succeeds but yields no commands.
void SimLineSyntax::parse_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("commands"); // name/form/args joined with "|", or "syntax error"
    QTest::newRow("empty") << QByteArray("") << QString();
    // Execute with no arguments prints an empty args field, as in "+CSQ/E/".
    QTest::newRow("extended execute and query without separator")
        << QByteArray("+CSQ+CREG?") << QStringLiteral("+CSQ/E/|+CREG/Q/");
    // Basic commands such as &D and X take their digits as arguments; each + or ^ starts a new
    // extended command.
    QTest::newRow("basic and extended chain")
        << QByteArray("&D0X4^SNFS=4^SSYNC=1+CRC=0+CLIP=0+IPR=0")
        << QStringLiteral("&D/S/0|X/S/4|^SNFS/S/4|^SSYNC/S/1|+CRC/S/0|+CLIP/S/0|+IPR/S/0");
    QTest::newRow("set then query of the same command")
        << QByteArray("^SBC=0^SBC?") << QStringLiteral("^SBC/S/0|^SBC/Q/");
    QTest::newRow("semicolons between extended commands")
        << QByteArray("+CMGF=1;+CSQ;") << QStringLiteral("+CMGF/S/1|+CSQ/E/");
    QTest::newRow("test form") << QByteArray("+CREG=?") << QStringLiteral("+CREG/T/");
    // The name is upper-cased but the quoted value is kept verbatim, including the semicolon
    // inside the quotes.
    QTest::newRow("lower case names, quoted value kept")
        << QByteArray("+cmgs=\"+8613;x\"") << QStringLiteral("+CMGS/S/\"+8613;x\"");
    // A plus inside a value, followed by digits, does not start a new command.
    QTest::newRow("plus inside a value before digits stays in the value")
        << QByteArray("+CSCA=+8613800") << QStringLiteral("+CSCA/S/+8613800");
    // A voice dial keeps its semicolon in the arguments and parsing goes on after it; a data dial
    // in the next row takes the rest of the line.
    QTest::newRow("voice dial keeps its semicolon and continues")
        << QByteArray("D10086;+CLCC") << QStringLiteral("D/E/10086;|+CLCC/E/");
    QTest::newRow("data dial takes the rest of the line")
        << QByteArray("D*#06#") << QStringLiteral("D/E/*#06#");
    // The register number goes into the arguments: "3" for the query, "0=2" for the set.
    QTest::newRow("S register query and set")
        << QByteArray("S3?S0=2") << QStringLiteral("S/Q/3|S/S/0=2");
    QTest::newRow("spaces between basic commands")
        << QByteArray("E0 V1") << QStringLiteral("E/S/0|V/S/1");
    // Each body from here on must make the parse fail as a whole.
    QTest::newRow("open quote") << QByteArray("+CPIN=\"1234") << QStringLiteral("syntax error");
    QTest::newRow("lone plus") << QByteArray("+") << QStringLiteral("syntax error");
    QTest::newRow("digit where a command starts") << QByteArray("1") << QStringLiteral("syntax error");
    QTest::newRow("S without register") << QByteArray("S=3") << QStringLiteral("syntax error");
    QTest::newRow("ampersand without letter") << QByteArray("&") << QStringLiteral("syntax error");
}

void SimLineSyntax::parse()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, commands);
    // A false result means a syntax error; otherwise it holds the commands in line order.
    const auto parsed = ParseCommandLine(body);
    if (commands == QStringLiteral("syntax error")) {
        QVERIFY(!parsed);
        return;
    }
    QVERIFY(parsed);
    QStringList got;
    for (const AtCommand &c : *parsed) {
        const char *form = c.form == AtForm::Execute ? "E"
            : c.form == AtForm::Query               ? "Q"
            : c.form == AtForm::Test                ? "T"
                                                    : "S";
        // Any form that is not Execute, Query or Test prints as S.
        got << QString::fromLatin1(c.name + '/' + form + '/' + c.args);
    }
    QCOMPARE(got.join(QLatin1Char('|')), commands);
}

// Rows send raw bytes, line end included, to a quiet bench and expect the exact reply. An empty
// reply means the module sends nothing.
void SimLineSyntax::exchange_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("AT alone") << QByteArray("AT\r\n") << QByteArray("\r\nOK\r\n");
    QTest::newRow("lower-case prefix") << QByteArray("at\r") << QByteArray("\r\nOK\r\n");
    QTest::newRow("mixed-case prefix and command") << QByteArray("aT+csq\r")
                                                   << QByteArray("\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
    QTest::newRow("chained info replies, one final result")
        << QByteArray("AT+CSQ+CREG?\r\n")
        << QByteArray("\r\n+CSQ: 20,0\r\n\r\n+CREG: 0,1\r\n\r\nOK\r\n");
    QTest::newRow("chained configuration line")
        << QByteArray("AT&D0X4^SNFS=4^SSYNC=1+CRC=0+CLIP=0+IPR=0\r\n") << QByteArray("\r\nOK\r\n");
    // Commands run in order until one fails: the +CSQ reply is already out, CMEE=9 ends the line
    // with ERROR, and +CREG? is never run.
    QTest::newRow("error stops the line: later commands not run")
        << QByteArray("AT+CSQ+CMEE=9+CREG?\r") << QByteArray("\r\n+CSQ: 20,0\r\n\r\nERROR\r\n");
    // Unlike a failing value, an unknown command rejects the whole line before anything runs, so
    // even +CSQ stays silent.
    QTest::newRow("unknown command: nothing of the line runs")
        << QByteArray("AT+CSQ+NOPE+CREG?\r") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("unknown command after S3: S3 kept")
        << QByteArray("ATS3=35Q\rAT\r") << QByteArray("\r\nERROR\r\n\r\nOK\r\n");
    // V is not among the basic commands the module runs, though the parser accepts it.
    QTest::newRow("unknown basic command") << QByteArray("ATV1\r") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("unknown extended command") << QByteArray("AT+CXYZ?\r") << QByteArray("\r\nERROR\r\n");
    // +CSQ exists but has no query form, so the line is refused.
    QTest::newRow("form the command lacks") << QByteArray("AT+CSQ?\r") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("syntax error") << QByteArray("AT+CPIN=\"12\r") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("empty line is ignored") << QByteArray("\r\n\r\n") << QByteArray();
    QTest::newRow("text without AT prefix is ignored") << QByteArray("hello\r\n") << QByteArray();
    // The backspace removes the X, so the line that runs is AT+CSQ.
    QTest::newRow("backspace edits the line") << QByteArray("AT+CSX\bQ\r")
                                              << QByteArray("\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
    // A/ runs the previous line again at once, with no line end after it.
    QTest::newRow("A/ repeats the last line")
        << QByteArray("AT+CSQ\rA/") << QByteArray("\r\n+CSQ: 20,0\r\n\r\nOK\r\n\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
    // Both lines are taken from one write and answered in order.
    QTest::newRow("two lines in one write") << QByteArray("AT\r\nAT+CMGF?\r\n")
                                            << QByteArray("\r\nOK\r\n\r\n+CMGF: 0\r\n\r\nOK\r\n");
}

void SimLineSyntax::exchange()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reply);
    ModuleBench bench;
    bench.Quiet();
    QCOMPARE(bench.Exchange(sent), reply);
}

// No Quiet() here, so the default bench echoes.
void SimLineSyntax::echoFollowsEveryCharacter()
{
    ModuleBench bench;
    // Echo of the whole line, CR and LF included, then the reply.
    QCOMPARE(bench.Exchange("AT+CSQ\r\n"), QByteArray("AT+CSQ\r\n\r\n+CSQ: 20,0\r\n\r\nOK\r\n"));
    // Garbage before the prefix is echoed too, but not answered.
    QCOMPARE(bench.Exchange("xyz\r\n"), QByteArray("xyz\r\n"));
}

// A line is echoed according to the echo setting in force when it arrives: ATE0 is still echoed
// and ATE1 is not. ATE without a digit acts as E0, and E2 is out of range.
void SimLineSyntax::echoOffAndOn()
{
    ModuleBench bench;
    QCOMPARE(bench.Exchange("ATE0\r"), QByteArray("ATE0\r\r\nOK\r\n"));
    QCOMPARE(bench.Exchange("AT\r"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(bench.Exchange("ATE1\r"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(bench.Exchange("AT\r"), QByteArray("AT\r\r\nOK\r\n"));
    QCOMPARE(bench.Exchange("ATE\r"), QByteArray("ATE\r\r\nOK\r\n"));
    QCOMPARE(bench.Exchange("AT\r"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(bench.Exchange("ATE2\r"), QByteArray("\r\nERROR\r\n"));
}

// The line is 20006 characters long; the module keeps only kLineBufferSize of them, answers ERROR,
// and accepts the next line normally.
void SimLineSyntax::overlongLineIsBoundedAndRefused()
{
    ModuleBench bench;
    bench.Quiet();
    // Exchange is given 5000 here, more room than the short lines use, for the 20000 characters to
    // pass.
    const QByteArray longLine = "AT+CSQ" + QByteArray(20000, 'X') + '\r';
    QCOMPARE(bench.Exchange(longLine, 5000), QByteArray("\r\nERROR\r\n"));
    const ReceivedLine &last = bench.module.ReceivedCommandLines().constLast();
    QCOMPARE(last.text.size(), GsmModule::kLineBufferSize);
    QCOMPARE(bench.Exchange("AT\r"), QByteArray("\r\nOK\r\n"));
}

// The 4096 bytes cover every value from 0 to 255, since 97 is odd. With CR removed, no line can
// complete, so the module must stay silent.
void SimLineSyntax::binaryGarbageIsIgnored()
{
    ModuleBench bench;
    bench.Quiet();
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 97 + 13) & 0xFF));
    garbage.replace('\r', '.'); // no line ends, so nothing completes a command
    QCOMPARE(bench.Exchange(garbage, 2000), QByteArray());
    // A partial line left by the garbage is completed by the next CR, then the module is
    // back to normal.
    bench.Exchange("\r");
    QCOMPARE(bench.Exchange("AT\r"), QByteArray("\r\nOK\r\n"));
}

// The default S3 of 13 reads back as "013". After S3=35, a CR no longer ends a line, and the
// following "#" completes the pending "AT" line, which is answered OK.
void SimLineSyntax::lineEndCanBeChangedWithS3()
{
    ModuleBench bench;
    bench.Quiet();
    QCOMPARE(bench.Exchange("ATS3?\r"), QByteArray("\r\n013\r\n\r\nOK\r\n"));
    QCOMPARE(bench.Exchange("ATS3=35\r"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(bench.Exchange("AT\r"), QByteArray());
    QCOMPARE(bench.Exchange("#"), QByteArray("\r\nOK\r\n"));
}

// With a 500 ms delay, nothing arrives in the first 300 ms, and the OK arrives within the next 300
// ms, past the 500 mark.
void SimLineSyntax::replyDelayHoldsTheReply()
{
    ModuleBench bench;
    bench.Quiet();
    bench.module.SetReplyDelayMs(500);
    QCOMPARE(bench.Exchange("AT\r", 300), QByteArray());
    QCOMPARE(bench.Wait(300), QByteArray("\r\nOK\r\n"));
}

// The listener is added before any line, so it sees every event the two lines cause.
void SimLineSyntax::recordsEachLineWithTimeAndSpeed()
{
    ModuleBench bench;
    QList<LogEvent> events;
    bench.module.AddLogListener([&events](const LogEvent &e) { events.append(e); });
    const qint64 before = bench.nowMs;
    bench.Exchange("AT+CSQ\r\n");
    bench.Exchange("ATI\r\n");
    // Recorded lines hold the text without its line end, together with the speed and the model
    // time at which the line ended.
    const QList<ReceivedLine> &lines = bench.module.ReceivedCommandLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].text, QByteArray("AT+CSQ"));
    QCOMPARE(lines[0].baud, 115200);
    // 8 characters take 0.7 ms at 115200 bps; the CR ends one character before the LF.
    QVERIFY(lines[0].timeMs >= before && lines[0].timeMs <= before + 1);
    QCOMPARE(lines[1].text, QByteArray("ATI"));
    // A normal command line is not flagged as a message body.
    QVERIFY(!lines[1].messageBody);
    // Exactly one event per line, and the first is a CommandLine event carrying the same text.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].kind, LogEvent::Kind::CommandLine);
    QCOMPARE(events[0].text, QStringLiteral("AT+CSQ"));
}

QTEST_APPLESS_MAIN(SimLineSyntax)
#include "tst_sim_line_syntax.moc"
