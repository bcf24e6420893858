// The Telnet framing of network ports as tables: IAC doubling both ways, commands split across
// reads, subnegotiations, a hostile stream, and the option answers (no loops, refusals).
#include "serial/TelnetCodec.h"

#include <QTest>

using namespace quillon;
using namespace quillon::telnet;

namespace {
// Builds a QByteArray from ints so that byte values above 127, such as 255, can be written as
// plain numbers; each int is cast to char.
QByteArray B(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (const int b : bytes)
        out.append(char(b));
    return out;
}
// The 256 byte values in order, holding exactly one 255, which comes last.
const QByteArray kEveryByte = [] {
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    return all;
}();
} // namespace

// Registers the command list as a metatype so it can serve as a QTest data column.
Q_DECLARE_METATYPE(QList<Command>)

class TelnetCodecTest : public QObject {
    Q_OBJECT
private slots:
    void escapeDoublesIac_data();
    void escapeDoublesIac();
    void decodesWhateverTheSplit_data();
    void decodesWhateverTheSplit();
    void hostileStreamStaysBounded();
    void optionAnswers_data();
    void optionAnswers();
    void comPortRequestsOnTheWire();
};

void TelnetCodecTest::escapeDoublesIac_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("plain") << QByteArray("AT\r\n") << QByteArray("AT\r\n");
    QTest::newRow("one IAC") << B({'a', 255, 'b'}) << B({'a', 255, 255, 'b'});
    QTest::newRow("IAC run at the end") << B({255, 255}) << B({255, 255, 255, 255});
    // Because the single 255 is the last byte, doubling it is the same as appending one more 255,
    // so the escaped form is 257 bytes.
    QTest::newRow("every byte value") << kEveryByte << kEveryByte + B({255});
}

void TelnetCodecTest::escapeDoublesIac()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wire);
    // The round trip follows: decoding the escaped bytes must give the original data and no
    // commands, so each doubled 255 turns back into one data byte.
    QCOMPARE(Escape(data), wire);
    // What goes out escaped comes back whole.
    Decoder decoder;
    QByteArray back;
    QList<Command> commands;
    decoder.Feed(wire, back, commands);
    QCOMPARE(back, data);
    QVERIFY(commands.isEmpty());
}

void TelnetCodecTest::decodesWhateverTheSplit_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<Command>>("commands");

    // Five three-byte commands (IAC, then a verb such as kWill, kDo or kDont, then an option)
    // decode to five Commands and no data.
    QTest::newRow("ser2net's greeting") << B({255, 251, 3, 255, 253, 3, 255, 251, 1, 255, 254, 1, 255, 253, 44})
                                        << QByteArray()
                                        << QList<Command>{{kWill, 3, {}}, {kDo, 3, {}}, {kWill, 1, {}},
                                                          {kDont, 1, {}}, {kDo, 44, {}}};
    // IAC SB 44 opens a subnegotiation and IAC SE closes it; the bytes between become the payload,
    // while the text on both sides joins into plain data.
    QTest::newRow("speed answer between data")
        << QByteArray("OK") + B({255, 250, 44, 101, 0, 0, 37, 128, 255, 240}) + QByteArray("\r\n")
        << QByteArray("OK\r\n") << QList<Command>{{kSb, 44, B({101, 0, 0, 37, 128})}};
    QTest::newRow("doubled IAC inside a subnegotiation value")
        << B({255, 250, 44, 101, 0, 0, 255, 255, 255, 240}) << QByteArray()
        << QList<Command>{{kSb, 44, B({101, 0, 0, 255})}};
    QTest::newRow("modem state then data IAC")
        << B({255, 250, 44, 107, 0xb0, 255, 240, 'x', 255, 255, 'y'}) << B({'x', 255, 'y'})
        << QList<Command>{{kSb, 44, B({107, 0xb0})}};
    QTest::newRow("NOP and GA carry nothing") << B({'a', 255, 241, 'b', 255, 249}) << QByteArray("ab")
                                              << QList<Command>{};
    // A subnegotiation broken by another command is dropped, yet the command inside it is still
    // reported, and the byte after it decodes as data.
    QTest::newRow("command inside a broken subnegotiation is kept")
        << B({255, 250, 44, 101, 255, 251, 0, 'z'}) << QByteArray("z") << QList<Command>{{kWill, 0, {}}};
}

// The cut runs from 0 up to the full size, so the empty first read and the empty second read are
// both tried; the decoder must carry a half-read command from one Feed to the next. Feed appends
// to both outputs.
void TelnetCodecTest::decodesWhateverTheSplit()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, data);
    QFETCH(QList<Command>, commands);
    // Every split into two reads, and one byte a read, decode alike.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        Decoder decoder;
        QByteArray gotData;
        QList<Command> gotCommands;
        decoder.Feed(QByteArrayView(stream).first(cut), gotData, gotCommands);
        decoder.Feed(QByteArrayView(stream).sliced(cut), gotData, gotCommands);
        QCOMPARE(gotData, data);
        QCOMPARE(gotCommands, commands);
    }
    Decoder decoder;
    QByteArray gotData;
    QList<Command> gotCommands;
    for (const char byte : stream)
        decoder.Feed(QByteArrayView(&byte, 1), gotData, gotCommands);
    QCOMPARE(gotData, data);
    QCOMPARE(gotCommands, commands);
}

// After IAC SB 44, 1000 reads of 4096 bytes give no data and no commands, and the whole run counts
// as one skip. Then IAC SE ends it, "ok" decodes and the stray IAC SE after it counts as a second
// skip. Finally 65536 bytes of 255 give 32768 data bytes.
void TelnetCodecTest::hostileStreamStaysBounded()
{
    Decoder decoder;
    QByteArray data;
    QList<Command> commands;
    // An endless subnegotiation: dropped, nothing kept, the stream after its end decodes again.
    decoder.Feed(B({255, 250, 44}), data, commands);
    for (int i = 0; i < 1000; ++i)
        decoder.Feed(QByteArray(4096, 'g'), data, commands);
    QVERIFY(data.isEmpty());
    QVERIFY(commands.isEmpty());
    QCOMPARE(decoder.Skipped(), 1);
    decoder.Feed(B({255, 240, 'o', 'k', 255, 240}), data, commands);
    QCOMPARE(data, QByteArray("ok"));
    QCOMPARE(decoder.Skipped(), 2); // the stray SE
    // An IAC flood: every doubled IAC is one data byte.
    data.clear();
    decoder.Feed(QByteArray(1 << 16, char(255)), data, commands);
    QCOMPARE(data, QByteArray(1 << 15, char(255)));
}

void TelnetCodecTest::optionAnswers_data()
{
    // The received column holds verb, option pairs, read two bytes at a time; the two flags are
    // the expected COM-PORT-OPTION state after all of them.
    QTest::addColumn<QByteArray>("received"); // pairs verb, option, in order
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<bool>("comPortOn");
    QTest::addColumn<bool>("comPortRefused");

    QTest::newRow("ser2net agrees to what we asked: no answers")
        << B({kDo, 0, kWill, 0, kDo, 44}) << QByteArray() << true << false;
    QTest::newRow("echo refused, go-ahead suppression taken")
        << B({kWill, 1, kWill, 3, kDo, 3}) << B({255, kDont, 1, 255, kDo, 3, 255, kWill, 3}) << false << false;
    QTest::newRow("a repeated request is answered once")
        << B({kWill, 3, kWill, 3, kDo, 44, kDo, 44}) << B({255, kDo, 3}) << true << false;
    QTest::newRow("server refuses the COM-PORT-OPTION") << B({kDont, 44}) << QByteArray() << false << true;
    QTest::newRow("server drops binary later: acknowledged")
        << B({kWill, 0, kWont, 0}) << B({255, kDont, 0}) << false << false;
    QTest::newRow("unknown options refused both ways")
        << B({kDo, 24, kWill, 31}) << B({255, kWont, 24, 255, kDont, 31}) << false << false;
}

void TelnetCodecTest::optionAnswers()
{
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, answers);
    QFETCH(bool, comPortOn);
    QFETCH(bool, comPortRefused);
    OptionTable table(true);
    // The table built with true opens by asking for option 0 both ways and offering option 44;
    // answers to its own requests are acknowledgments and need no reply.
    QCOMPARE(table.Opening(), B({255, kWill, 0, 255, kDo, 0, 255, kWill, 44}));
    QByteArray got;
    // The loop steps two bytes at a time, and every answer is appended in order; an odd trailing
    // byte would never be fed.
    for (qsizetype i = 0; i + 1 < received.size(); i += 2)
        got += table.Answer(std::uint8_t(received.at(i)), std::uint8_t(received.at(i + 1)));
    QCOMPARE(got, answers);
    QCOMPARE(table.ComPortAccepted(), comPortOn);
    QCOMPARE(table.ComPortRefused(), comPortRefused);
}

void TelnetCodecTest::comPortRequestsOnTheWire()
{
    // The request is IAC SB 44, subcommand 1, a four-byte big-endian speed and IAC SE: 115200 is
    // 0x0001C200, which gives 0, 1, 0xc2, 0.
    QCOMPARE(SetBaudrate(115200), B({255, 250, 44, 1, 0, 1, 0xc2, 0, 255, 240}));
    // A speed with an IAC byte in its value goes out doubled (0xff00 = 65280).
    QCOMPARE(SetBaudrate(65280), B({255, 250, 44, 1, 0, 0, 255, 255, 0, 255, 240}));
    // ComPortByte sends a one-byte value after its subcommand; the expected bytes show kSetControl
    // as 5 with DTR off as 9, and kPurgeData as 12 with both purged as 3.
    QCOMPARE(ComPortByte(comport::kSetControl, comport::kControlDtrOff), B({255, 250, 44, 5, 9, 255, 240}));
    QCOMPARE(ComPortByte(comport::kPurgeData, comport::kPurgeBoth), B({255, 250, 44, 12, 3, 255, 240}));
}

// QTEST_APPLESS_MAIN creates no application object, since the codec tests need no event loop.
QTEST_APPLESS_MAIN(TelnetCodecTest)
#include "telnet_codec.moc"
