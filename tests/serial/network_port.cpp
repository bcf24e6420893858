// The network port against a recording RFC 2217 server on 127.0.0.1 (and a bare TCP listener for
// tcp://): what reaches the server and in which order, refusals, open failures, modem-state
// notices, every byte value both ways, a hostile server, a dropped and a hung connection.
#include "serial/NetworkSerialComm.h"
#include "support/ComPortServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>

using namespace quillon;
using namespace quillon::test;

namespace {
// Every byte value from 0 to 255 in order, repeated `times` times: 64 gives 16384 bytes and 2
// gives 512. Byte 255, the telnet IAC byte that RFC 2217 framing reserves, is included each round.
QByteArray EveryByte(int times)
{
    QByteArray all;
    for (int t = 0; t < times; ++t)
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
    return all;
}

// Short limits keep the failure cases to about a second each. The hung-connection case relies on
// probeAfterMs and silenceMs being well under its 5 s wait.
NetworkTiming ShortTiming()
{
    NetworkTiming timing;
    timing.connectMs = 1000;
    timing.negotiateMs = 500;
    timing.replyMs = 300;
    timing.probeAfterMs = 200;
    timing.silenceMs = 700;
    timing.watchMs = 50;
    return timing;
}

struct Port {
    // The target callback ignores its int argument and always returns the given target. The timing
    // is set before any open.
    explicit Port(const QString &target) : comm([target](int) { return target; }) { comm.SetTiming(ShortTiming()); }
    NetworkSerialComm comm;
};

// Keeps only the non-data records as kind/value pairs, so the order of settings can be compared
// without the data bytes between them.
QList<std::pair<QString, std::uint32_t>> Settings(const QList<ComPortRecord> &records)
{
    QList<std::pair<QString, std::uint32_t>> out;
    for (const ComPortRecord &r : records) {
        if (r.kind != QLatin1String("data"))
            out.append({r.kind, r.value});
    }
    return out;
}

// Polls Input every 5 ms through QTest::qWait, so the event loop runs. It stops once size bytes
// have arrived, once the data ends with `end` (when given), or after 5 seconds. A timeout shows up
// as a short result in the caller's comparison.
QByteArray InputUntil(SerialComm &comm, qsizetype size, const QByteArray &end = {})
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000 && got.size() < size && (end.isEmpty() || !got.endsWith(end))) {
        QTest::qWait(5);
        got += comm.Input();
    }
    return got;
}
} // namespace

class NetworkPortTest : public QObject {
    Q_OBJECT
private slots:
    void openSetsThePortThenLinesAndSpeedsInOrder();
    void refusedSettings_data();
    void refusedSettings();
    void openFailures_data();
    void openFailures();
    void modemStateReachesTheLines();
    void everyByteValueBothWays();
    void hostileServerNeitherCrashesNorStops();
    void lostConnection_data();
    void lostConnection();
    void rawTcpCarriesBytesOnly();
};

void NetworkPortTest::openSetsThePortThenLinesAndSpeedsInOrder()
{
    ComPortServer server;
    Port port(server.Target());
    port.comm.SetSettings(QStringLiteral("115200,N,8,1"));
    port.comm.SetPortOpen(true);
    // The open returns while the settings records may still be on their way to the server, hence
    // QTRY_COMPARE.
    QVERIFY(port.comm.PortOpen());
    using Pairs = QList<std::pair<QString, std::uint32_t>>;
    // DTR starts asserted, RTS dropped; the mask asks for CD, DSR, CTS and their changes.
    QTRY_COMPARE(Settings(server.Records()),
             (Pairs{{"baud", 115200}, {"datasize", 8}, {"parity", 1}, {"stopsize", 1}, {"control", 1},
                    {"control", 8}, {"control", 12}, {"mask", 0xbb}, {"purge", 3}}));
    // Cleared so the next check sees only what follows the open.
    server.ClearRecords();

    // The power-on pulse: the drop reaches the server before the thread sleeps.
    port.comm.SetDTREnable(false);
    // The sleep blocks the thread. The check on the first two records' times shows the drop was
    // sent before the sleep, not held back until after it.
    QThread::msleep(50);
    port.comm.SetDTREnable(true);
    // The speed search: each speed reaches the server before the next AT&F.
    for (const char *settings : {"57600,N,8,1", "9600,N,8,1"}) {
        port.comm.SetSettings(QLatin1String(settings));
        // Data goes out straight after each SetSettings; the expected order proves each speed
        // change reaches the server before the data that follows it.
        port.comm.Output("AT&F\r");
    }
    QTRY_COMPARE(server.Data(), QByteArray("AT&F\rAT&F\r"));
    const QList<ComPortRecord> records = server.Records();
    QStringList order;
    for (const ComPortRecord &r : records)
        order << (r.kind == QLatin1String("data") ? QString::fromLatin1(r.data) : QStringLiteral("%1 %2").arg(r.kind).arg(r.value));
    QCOMPARE(order, (QStringList{"control 9", "control 8", "baud 57600", "AT&F\r", "baud 9600", "AT&F\r"}));
    // 45 rather than 50 leaves room for timer and clock granularity between the two timestamps.
    QVERIFY2(records.at(1).atMs - records.at(0).atMs >= 45, "DTR rose before the 50 ms had passed");
    QCOMPARE(port.comm.Settings(), QStringLiteral("9600,N,8,1"));
}

void NetworkPortTest::refusedSettings_data()
{
    QTest::addColumn<bool>("atOpen");
    QTest::addColumn<bool>("lineSettings");
    QTest::newRow("speed refused at open: the open fails") << true << false;
    QTest::newRow("8N1 refused at open: the open fails") << true << true;
    QTest::newRow("speed refused while open: earlier speed stays") << false << false;
}

// With lineSettings true, speed 9600 is asked for, so only the 8N1 part can be refused; otherwise
// the refused speed 256000 is asked for. Either SetSettings or the open must throw
// InvalidSettings, and QFAIL is reached only if neither threw. A refusal at open leaves the port
// closed; a refusal while open leaves it open with the settings it held before.
void NetworkPortTest::refusedSettings()
{
    QFETCH(bool, atOpen);
    QFETCH(bool, lineSettings);
    ComPortServer server;
    server.RefuseSpeeds({256000});
    server.RefuseLineSettings(lineSettings);
    Port port(server.Target());
    if (!atOpen)
        port.comm.SetPortOpen(true);
    try {
        port.comm.SetSettings(QStringLiteral("%1,N,8,1").arg(lineSettings ? 9600 : 256000));
        if (atOpen)
            port.comm.SetPortOpen(true);
        QFAIL("no refusal");
    } catch (const CommError &error) {
        QCOMPARE(error.number(), CommErrorNumber::InvalidSettings);
    }
    QCOMPARE(port.comm.PortOpen(), !atOpen);
    if (!atOpen)
        QCOMPARE(port.comm.Settings(), QStringLiteral("9600,N,8,1"));
}

void NetworkPortTest::openFailures_data()
{
    // Modes -1 to -3 pick targets built here; other values are ComPortServer::Mode enumerators
    // cast to int, so they must not collide with the negative codes.
    QTest::addColumn<int>("mode"); // -1: nobody listens, -2: malformed, -3: unknown host
    QTest::addColumn<int>("number");
    QTest::newRow("refused") << -1 << CommErrorNumber::RemoteRefused;
    QTest::newRow("malformed target") << -2 << CommErrorNumber::PortAbsent;
    QTest::newRow("unknown host") << -3 << CommErrorNumber::RemoteHostUnknown;
    QTest::newRow("accepts and never answers") << int(ComPortServer::Mode::Silent) << CommErrorNumber::RemoteTimedOut;
    QTest::newRow("refuses the COM-PORT-OPTION") << int(ComPortServer::Mode::RefuseComPort)
                                                 << CommErrorNumber::RemoteNotComPort;
}

void NetworkPortTest::openFailures()
{
    QFETCH(int, mode);
    QFETCH(int, number);
    std::unique_ptr<ComPortServer> server;
    QString target;
    if (mode == -1) {
        // Port 0 gives a free port. The listener is destroyed at the end of this block, so nothing
        // listens there when the open tries it.
        QTcpServer free;
        QVERIFY(free.listen(QHostAddress::LocalHost, 0));
        target = QStringLiteral("rfc2217://127.0.0.1:%1").arg(free.serverPort());
    } else if (mode == -2) {
        // 99999 is outside the 16-bit TCP port range.
        target = QStringLiteral("rfc2217://127.0.0.1:99999");
    } else if (mode == -3) {
        // The .invalid top-level domain is reserved and never resolves.
        target = QStringLiteral("rfc2217://no-such-host.invalid:7000");
    } else {
        server = std::make_unique<ComPortServer>(ComPortServer::Mode(mode));
        target = server->Target();
    }
    Port port(target);
    // The wait is spent on the event loop: timers keep firing meanwhile.
    int ticks = 0;
    // A 20 ms timer runs during the open. With the silent server, more than 5 ticks shows the wait
    // ran the event loop instead of blocking it.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);
    try {
        port.comm.SetPortOpen(true);
        QFAIL("opened");
    } catch (const CommError &error) {
        QCOMPARE(error.number(), number);
        QVERIFY(error.text().contains(target));
    }
    QVERIFY(!port.comm.PortOpen());
    if (mode == int(ComPortServer::Mode::Silent))
        QVERIFY(ticks > 5);
}

void NetworkPortTest::modemStateReachesTheLines()
{
    ComPortServer server;
    Port port(server.Target());
    port.comm.SetPortOpen(true);
    // All three input lines read false until the server sends a modem state.
    QVERIFY(!port.comm.DSRHolding() && !port.comm.CTSHolding() && !port.comm.CDHolding());
    QSignalSpy events(&port.comm, &SerialComm::OnComm);
    server.SendModemState(0xb0);
    // QTRY_VERIFY waits for the notice to arrive; the other lines are then checked at once, since
    // the same notice sets them.
    QTRY_VERIFY(port.comm.CDHolding());
    QVERIFY(port.comm.DSRHolding() && port.comm.CTSHolding());
    server.SendModemState(0x20);
    QTRY_VERIFY(!port.comm.CTSHolding());
    QVERIFY(port.comm.DSRHolding() && !port.comm.CDHolding());
    QTRY_VERIFY(events.size() >= 4); // CTS, DSR, CD up, then CTS and CD down
}

void NetworkPortTest::everyByteValueBothWays()
{
    ComPortServer server;
    Port port(server.Target());
    port.comm.SetPortOpen(true);
    const QByteArray flood = EveryByte(64);
    server.SendData(flood);
    // No end marker is given, so reading stops at the flood's size.
    QCOMPARE(InputUntil(port.comm, flood.size()), flood);
    port.comm.Output(flood);
    QTRY_COMPARE(server.Data(), flood);
    // A zero output count shows every queued byte has left the port.
    QTRY_COMPARE(port.comm.OutBufferCount(), 0);
}

void NetworkPortTest::hostileServerNeitherCrashesNorStops()
{
    ComPortServer server(ComPortServer::Mode::Hostile);
    Port port(server.Target());
    port.comm.SetPortOpen(true);
    // The 1 MiB limit is only a ceiling; reading ends at the marker or after 5 seconds.
    const QByteArray got = InputUntil(port.comm, 1 << 20, "HOSTILE-END");
    QVERIFY(got.endsWith("HOSTILE-END"));
    // The endless subnegotiation was dropped, the flood of IAC pairs is data.
    QVERIFY(got.size() < 110000);
    // A non-zero skip count shows the port discarded sequences rather than stalling on them.
    QVERIFY(port.comm.SkippedSequences() > 0);
    QVERIFY(port.comm.PortOpen());
}

void NetworkPortTest::lostConnection_data()
{
    QTest::addColumn<bool>("hung");
    QTest::newRow("server closes the connection") << false;
    QTest::newRow("server stops answering, connection left open") << true;
}

void NetworkPortTest::lostConnection()
{
    QFETCH(bool, hung);
    ComPortServer server;
    Port port(server.Target());
    port.comm.SetPortOpen(true);
    server.SendData("last words");
    // Reading this data first shows the connection worked before it is cut.
    QCOMPARE(InputUntil(port.comm, 10), QByteArray("last words"));
    // The spy is made after the data has been read, so it counts only what the loss causes.
    QSignalSpy events(&port.comm, &SerialComm::OnComm);
    if (hung)
        server.Mute();
    else
        server.DropClient();
    // In the hung case nothing closes the socket, so the port must notice the silence on its own
    // within the 5 s allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!port.comm.PortOpen(), 5000);
    // Exactly one OnComm is expected, and CommEvent must report it as DeviceLost.
    QTRY_COMPARE(events.size(), 1);
    QCOMPARE(port.comm.CommEvent(), CommEventCode::DeviceLost);
    // After the loss, Input throws as it would on a closed port.
    QVERIFY_THROWS_EXCEPTION(CommError, port.comm.Input());
}

void NetworkPortTest::rawTcpCarriesBytesOnly()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    Port port(QStringLiteral("tcp://127.0.0.1:%1").arg(listener.serverPort()));
    port.comm.SetPortOpen(true);
    QTRY_VERIFY(listener.hasPendingConnections());
    QTcpSocket *far = listener.nextPendingConnection();
    port.comm.SetSettings(QStringLiteral("9600,N,8,1")); // the server's business: nothing sent
    // Changing DTR on raw TCP must send nothing either. Any stray bytes would show up in the exact
    // comparison below.
    port.comm.SetDTREnable(false);
    const QByteArray bytes = EveryByte(2);
    port.comm.Output(bytes);
    QByteArray heard;
    // Reads pile up until at least the sent size has arrived; the exact comparison that follows
    // also catches any extra bytes.
    QTRY_VERIFY((heard += far->readAll()).size() >= bytes.size());
    QCOMPARE(heard, bytes);
    far->write(bytes);
    QCOMPARE(InputUntil(port.comm, bytes.size()), bytes);
    // Raw TCP carries no modem state, so all three lines stay false.
    QVERIFY(!port.comm.DSRHolding() && !port.comm.CTSHolding() && !port.comm.CDHolding());
}

// The guiless main still runs an event loop, which the port's waits and the servers here depend
// on.
QTEST_GUILESS_MAIN(NetworkPortTest)
#include "network_port.moc"
