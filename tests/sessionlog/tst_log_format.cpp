// The log format: escaping decodes to exactly the bytes given; lines end where they should;
// annotations follow recognised replies; malformed lines are refused with their number.

#include "sessionlog/LogTestSupport.h"

#include <QTest>

using namespace quillon;
using namespace quillon::testing;

namespace {

// One scripted port event for Format: its time in milliseconds, its kind as one character and its
// payload, which is empty for every kind but sent and received.
struct Step {
    qint64 ms;
    // Format maps any character other than '>', '<', 'o' and 'c' to DtrSet, so a mistyped kind
    // turns silently into a DTR event.
    char kind; ///< '>' sent, '<' received, 'o' open, 'c' close, 'd' DTR on
    QByteArray bytes;
};
using Steps = QList<Step>;

// Feeds the steps in order to one fresh LogFormatter and returns all it wrote. With endMs left at
// -1, Finish writes any held line; with endMs of zero or more only Tick runs at that time, scaled
// by 1'000'000 from milliseconds, so a line still inside its silence window stays unwritten.
QByteArray Format(const Steps &steps, qint64 endMs = -1)
{
    LogFormatter f;
    QByteArray out;
    for (const Step &s : steps) {
        const PortEventKind kind = s.kind == '>'   ? PortEventKind::Sent
                                   : s.kind == '<' ? PortEventKind::Received
                                   : s.kind == 'o' ? PortEventKind::Opened
                                   : s.kind == 'c' ? PortEventKind::Closed
                                                   : PortEventKind::DtrSet;
        f.Add(MakeEvent(kind, s.ms, s.bytes), out);
    }
    if (endMs >= 0)
        f.Tick(endMs * 1'000'000, out);
    else
        f.Finish(out);
    return out;
}

// All 256 byte values in order, so NUL, control bytes and bytes above 0x7F must all survive
// escaping and decoding.
QByteArray AllBytes()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    return all;
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class LogFormatTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTripIsExact_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("received");
        QTest::newRow("command and reply") << QByteArray("AT+CSQ\r\n") << QByteArray("AT+CSQ\r\r\n+CSQ: 21,0\r\n\r\nOK\r\n");
        QTest::newRow("every byte value") << AllBytes() << AllBytes();
        // Text that looks like escapes must have its own backslashes escaped, so that the decoder
        // never turns "\x41" into 'A'; a lone trailing backslash also tests the very end of the
        // data.
        QTest::newRow("escape look-alikes") << QByteArray("\\x41\\r\\\\n\\") << QByteArray("\\");
        QTest::newRow("blanks at line ends") << QByteArray("AT \n  ") << QByteArray(" \r\n ");
        // Both sides are far longer than one line, so each must be spread over many lines and
        // joined again on decoding.
        QTest::newRow("longer than a line") << QByteArray(3000, 'A') << QByteArray(2500, '\xFF');
        QTest::newRow("nothing received") << QByteArray("ATI\r") << QByteArray();
    }
    void roundTripIsExact()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, received);
        // Alternating pieces, so direction changes are exercised as well.
        Steps steps{{0, 'o', {}}};
        // Cuts both sides into 7-byte pieces at the same offsets and interleaves them, sent first,
        // using the offset as the time. For example, 3000 sent and 2500 received bytes give 429
        // rounds, and the last 71 of them carry empty received pieces because mid past the end is
        // empty.
        for (qsizetype at = 0; at < qMax(sent.size(), received.size()); at += 7) {
            steps << Step{at, '>', sent.mid(at, 7)} << Step{at, '<', received.mid(at, 7)};
        }
        // The close comes long after the last piece, at most 2996 ms, so the silence rule has
        // already ended any pending line.
        steps << Step{100000, 'c', {}};
        const QByteArray log = Format(steps);
        // Every byte of a data or event line must be printable ASCII from 0x20 to 0x7E; only '#'
        // lines are exempt, since annotations carry UTF-8 text.
        for (const QByteArray &line : log.split('\n'))
            for (char c : line)
                QVERIFY2(line.startsWith('#') || (c >= 0x20 && c < 0x7F), "data and events are plain ASCII");
        const DecodedLog decoded = DecodeLog(log);
        // An errorLine of 0 means no line was refused; the malformed cases report a refused line
        // by its 1-based number.
        QCOMPARE(decoded.errorLine, 0);
        QCOMPARE(decoded.sent, sent);
        QCOMPARE(decoded.received, received);
    }

    void linesEndWhereTheyShould_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<qint64>("tickMs");
        QTest::addColumn<QStringList>("lines");
        // "\r\n" ends the first line and leaves "O" pending; the second event completes "OK\r\n"
        // and a bare "\r\n", and "ER" stays pending until Finish writes it.
        QTest::newRow("after LF, pieces joined") << Steps{{0, '<', "\r\nO"}, {5, '<', "K\r\n\r\nER"}} << qint64(-1)
            << QStringList{"T < \\r\\n", "T < OK\\r\\n", "T < \\r\\n", "T < ER"};
        QTest::newRow("direction change") << Steps{{0, '>', "AT\r"}, {1, '<', "AT\r"}, {2, '>', "\n"}} << qint64(-1)
            << QStringList{"T > AT\\r", "T < AT\\r", "T > \\n"};
        // The gap is measured against 100 ms inclusively: 100 ms ends the line, while the 99 ms
        // row below joins both pieces.
        QTest::newRow("100 ms of silence ends a line") << Steps{{0, '<', "AB"}, {100, '<', "CD"}} << qint64(-1)
            << QStringList{"T < AB", "T < CD"};
        QTest::newRow("99 ms does not") << Steps{{0, '<', "AB"}, {99, '<', "CD"}} << qint64(-1)
            << QStringList{"T < ABCD"};
        QTest::newRow("an event ends a line") << Steps{{0, '>', "AT"}, {1, 'd', {}}, {2, '>', "I"}} << qint64(-1)
            << QStringList{"T > AT", "T * DTR on", "T > I"};
        QTest::newRow("held until silence") << Steps{{0, '<', "AB"}} << qint64(99) << QStringList{};
        QTest::newRow("written after silence") << Steps{{0, '<', "AB"}} << qint64(100) << QStringList{"T < AB"};
        // Age counts from the line's first byte at 0 ms, so a tick at 100 ms writes "AB" although
        // "B" is only 40 ms old.
        QTest::newRow("written once its first byte is old") << Steps{{0, '<', "A"}, {60, '<', "B"}} << qint64(100)
            << QStringList{"T < AB"};
        QTest::newRow("open and close") << Steps{{0, 'o', {}}, {3, '>', "AT\r\n"}, {9, 'c', {}}} << qint64(-1)
            << QStringList{"T * open COM 1 /dev/ttyUSB0 115200,N,8,1", "T > AT\\r\\n", "T * close"};
        // The annotation comes after the line that completes "+CSQ: 21,0", although that reply
        // arrived in two events.
        QTest::newRow("annotation after the reply line") << Steps{{0, '<', "\r\n+CSQ: 2"}, {3, '<', "1,0\r\n\r\nOK\r\n"}}
            << qint64(-1)
            << QStringList{"T < \\r\\n", "T < +CSQ: 21,0\\r\\n",
                           QStringLiteral("# 信号强度 -71 dBm，很好；误码率低于 0.2%（RXQUAL 0）"), "T < \\r\\n",
                           "T < OK\\r\\n"};
        // After 200 ms of silence "RING" is logged as two lines, yet it is still recognised and
        // annotated after the second.
        QTest::newRow("annotation after a reply split by silence")
            << Steps{{0, '<', "RI"}, {200, '<', "NG\r\n"}} << qint64(-1)
            << QStringList{"T < RI", "T < NG\\r\\n", QStringLiteral("# 来电振铃")};
        QTest::newRow("sent text is never annotated") << Steps{{0, '>', "RING\r\n"}} << qint64(-1)
            << QStringList{"T > RING\\r\\n"};
    }
    void linesEndWhereTheyShould()
    {
        QFETCH(Steps, steps);
        QFETCH(qint64, tickMs);
        QFETCH(QStringList, lines);
        // The expected lines show "T" where each time stamp stands, so only the text and its line
        // breaks are compared.
        QCOMPARE(MaskedLines(Format(steps, tickMs)), lines);
    }

    void timeStampIsTheFirstByteOfTheLine_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QByteArray>("log");
        // The line takes the stamp of its first byte at 1234 ms; "B\n" arriving at 1300 ms joins
        // it without changing the stamp.
        QTest::newRow("line over two events") << Steps{{1234, '<', "A"}, {1300, '<', "B\n"}}
                                              << QByteArray("2024-05-20 08:30:01.234 < AB\\n\n");
        // The formatter keeps the text of the last time it formatted.
        QTest::newRow("lines of one event, then of the next")
            << Steps{{1234, '<', "A\nB\n"}, {1300, '<', "C\n"}}
            << QByteArray("2024-05-20 08:30:01.234 < A\\n\n2024-05-20 08:30:01.234 < B\\n\n"
                          "2024-05-20 08:30:01.300 < C\\n\n");
    }
    void timeStampIsTheFirstByteOfTheLine()
    {
        QFETCH(Steps, steps);
        QFETCH(QByteArray, log);
        // Compared byte for byte with real stamps, so each stamp and the '\n' after each escaped
        // line both count.
        QCOMPARE(Format(steps), log);
    }

    void malformedLinesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<int>("errorLine");
        // A valid two-line log; each bad case appends a third line, so the expected error line is
        // 3.
        const QByteArray ok = "# header\n2024-05-20 08:30:00.000 > AT\\r\n";
        QTest::newRow("well formed") << ok << 0;
        QTest::newRow("unknown escape") << ok + "2024-05-20 08:30:00.000 < \\q\n" << 3;
        QTest::newRow("short hex escape") << ok + "2024-05-20 08:30:00.000 < \\x4\n" << 3;
        QTest::newRow("bad hex digit") << ok + "2024-05-20 08:30:00.000 < \\xZ1\n" << 3;
        QTest::newRow("backslash at the end") << ok + "2024-05-20 08:30:00.000 < A\\\n" << 3;
        // A raw tab is refused, matching the printable-only rule checked in the round trip.
        QTest::newRow("raw control byte") << ok + "2024-05-20 08:30:00.000 < A\tB\n" << 3;
        QTest::newRow("unknown direction") << ok + "2024-05-20 08:30:00.000 ? AT\n" << 3;
        // With no stamp even the first line fails, so the error line is 1.
        QTest::newRow("no time stamp") << QByteArray("> AT\n") << 1;
    }
    void malformedLinesAreRefused()
    {
        QFETCH(QByteArray, log);
        QFETCH(int, errorLine);
        QCOMPARE(DecodeLog(log).errorLine, errorLine);
    }
};

QTEST_APPLESS_MAIN(LogFormatTest)
#include "tst_log_format.moc"
