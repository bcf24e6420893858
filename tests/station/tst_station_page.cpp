// The station page's server on loopback: --serve's address forms; module texts encoded so they
// come back as the same text; nothing but GET of the page's files answers; a client that never
// reads is dropped while a reading one keeps the current state.
#include "station/StationJson.h"
#include "station/StationPage.h"
#include "station/StationServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

using namespace quillon;
using namespace quillon::station;

namespace {

// A raw HTTP exchange: what the server answered until it stopped sending.
QByteArray Exchange(quint16 port, const QByteArray &request)
{
    // Connects over loopback; if no connection is made within 5 s, the answer is empty.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray answer;
    // Reads until half a second passes with nothing new. A server that keeps the connection open
    // still ends the exchange this way, with its whole answer returned.
    while (socket.waitForReadyRead(500))
        answer += socket.readAll();
    return answer;
}

// Every text field holds the given text, and the verdict is always fail.
PortView Port(const QString &text)
{
    PortView view;
    view.port = text;
    view.device = text;
    view.imei = text;
    view.diagnosis = text;
    view.verdict = QStringLiteral("fail");
    return view;
}

} // namespace

class StationPageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serveAddress_data();
    void serveAddress();
    void hostileTextsComeBackAsText_data();
    void hostileTextsComeBackAsText();
    void onlyThePageFilesAnswer_data();
    void onlyThePageFilesAnswer();
    void clientThatNeverReadsIsDropped();
};

void StationPageTest::serveAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::newRow("port alone is loopback") << "8080" << true << "127.0.0.1" << 8080;
    QTest::newRow("any free port") << "0" << true << "127.0.0.1" << 0;
    QTest::newRow("address and port") << "0.0.0.0:80" << true << "0.0.0.0" << 80;
    QTest::newRow("localhost") << "localhost:81" << true << "127.0.0.1" << 81;
    QTest::newRow("ipv6") << "[::1]:82" << true << "::1" << 82;
    QTest::newRow("port too large") << "65536" << false << "" << 0;
    QTest::newRow("no port") << "127.0.0.1:" << false << "" << 0;
    QTest::newRow("host name") << "example.org:80" << false << "" << 0;
    QTest::newRow("empty") << "" << false << "" << 0;
}

void StationPageTest::serveAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, address);
    QFETCH(int, port);
    QHostAddress parsed;
    // The port starts at 1, not 0, so the row with port 0 shows that the function actually wrote
    // 0.
    quint16 parsedPort = 1;
    QString error;
    QCOMPARE(ParseServeAddress(text, &parsed, &parsedPort, &error), ok);
    // The error text is set exactly when parsing fails.
    QCOMPARE(error.isEmpty(), ok);
    if (ok) {
        QCOMPARE(parsed, QHostAddress(address));
        QCOMPARE(int(parsedPort), port);
    }
}

// Texts that could break out of HTML, a script or JSON, or that hold control characters, invalid
// UTF-8 or a lone surrogate.
void StationPageTest::hostileTextsComeBackAsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("script") << "</script><script>alert(1)</script>";
    QTest::newRow("markup") << "<img src=x onerror=alert(1)>\"'&amp;";
    QTest::newRow("quotes and backslashes") << "\"}],\"kind\":\"runs\\";
    QTest::newRow("nul and controls") << QString::fromUtf16(u"a\u0000b\u0001\u001b[31m\u2028\u2029", 9);
    // The row's text is what fromUtf8 makes of these bytes, not the bytes themselves.
    QTest::newRow("invalid utf-8 as decoded") << QString::fromUtf8("\xff\xfe\xc3(");
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + QStringLiteral("x");
}

// One text goes into every string field of a run, a measurement and a port; both messages built
// from them are then checked.
void StationPageTest::hostileTextsComeBackAsText()
{
    QFETCH(QString, text);
    RunView run;
    run.imei = text;
    run.identification = text;
    run.measurements.append(moduletest::MeasurementResult{text, text, std::nullopt, text, {}, {}, 0, text,
                                                          moduletest::Verdict::Fail, text});
    // Each message must parse as JSON without error.
    for (const QByteArray &message : {PortsMessage({Port(text)}, {}, QDateTime::currentDateTimeUtc()), RunsMessage({run})}) {
        QJsonParseError error;
        const QJsonObject parsed = QJsonDocument::fromJson(message, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // A round trip through QString that gives back the same bytes shows the message is valid
        // UTF-8.
        QVERIFY(QString::fromUtf8(message).toUtf8() == message); // valid UTF-8 throughout
        // The item is the first entry of "ports" or, when that key is absent, of "runs". Its imei
        // must hold the text's UTF-8 bytes unchanged.
        const QJsonObject item = parsed.value(parsed.contains(QStringLiteral("ports")) ? QStringLiteral("ports")
                                                                                      : QStringLiteral("runs"))
                                     .toArray().first().toObject();
        // Valid text comes back as it was (a lone surrogate as its UTF-8 encoding reads back).
        QCOMPARE(item.value(QStringLiteral("imei")).toString().toUtf8(), text.toUtf8());
    }
}

// Only GET of the page and of its script answer 200. Other methods on those same paths, and any
// other path, get 404.
void StationPageTest::onlyThePageFilesAnswer_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("contains");
    QTest::newRow("page") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("200") << QByteArray("工位实时状态");
    QTest::newRow("script") << QByteArray("GET /station.js HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("200") << QByteArray("textContent");
    // The page's answer must contain default-src 'none'.
    QTest::newRow("policy") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("200") << QByteArray("default-src 'none'");
    QTest::newRow("post") << QByteArray("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}") << QByteArray("404") << QByteArray();
    QTest::newRow("put") << QByteArray("PUT /station.js HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx") << QByteArray("404") << QByteArray();
    QTest::newRow("delete") << QByteArray("DELETE / HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("404") << QByteArray();
    QTest::newRow("other path") << QByteArray("GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("404") << QByteArray();
}

void StationPageTest::onlyThePageFilesAnswer()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, contains);
    StationPage page;
    QString error;
    // Port 0 asks for any free port. A returned 0 means failure, with the reason in error.
    const quint16 port = page.Listen(QHostAddress::LocalHost, 0, &error);
    QVERIFY2(port != 0, qPrintable(error));
    const QByteArray answer = Exchange(port, request);
    // The status line is checked as a prefix. The 404 rows expect an empty array, which any answer
    // contains.
    QVERIFY2(answer.startsWith("HTTP/1.1 " + status), answer.left(200).constData());
    QVERIFY(answer.contains(contains));
}

// A client that stops reading must be dropped without holding back the client that reads.
void StationPageTest::clientThatNeverReadsIsDropped()
{
    // Small limits so that the kernel's buffers fill quickly; on this thread, so the test sees it.
    StationServer server(64 * 1024, 0, 20);
    QString error;
    const quint16 port = server.Listen(QHostAddress::LocalHost, 0, &error);
    QVERIFY2(port != 0, qPrintable(error));

    QTcpSocket stalled; // shakes hands, then never reads again
    // A small receive buffer lets the kernel's side fill after little data.
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stalled.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(stalled.waitForConnected(5000));
    // The WebSocket upgrade is written by hand, so the socket stays a plain QTcpSocket that can
    // stop reading.
    stalled.write("GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    stalled.flush();
    // Qt now buffers at most one byte, and nothing here reads it, so data piles up in the kernel
    // until the server's writes back up.
    stalled.setReadBufferSize(1);

    QWebSocket reader;
    QString last;
    connect(&reader, &QWebSocket::textMessageReceived, [&last](const QString &m) { last = m; });
    reader.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
    // Both the stalled socket and the reader must be counted before any sending starts.
    QTRY_COMPARE_WITH_TIMEOUT(server.clients.loadRelaxed(), 2, 10000);

    // Ports with long texts: each message is about 200 KiB.
    const QString filler(kTextLimit, QLatin1Char('x'));
    // Each round gives all 200 ports new text ending in the round number, so every round has a
    // change to send. This repeats until a client is dropped or 2000 rounds have passed.
    int round = 0;
    while (server.dropped.loadRelaxed() == 0 && round < 2000) {
        for (int i = 0; i < 200; ++i)
            server.SetPort(i, Port(filler + QString::number(round)));
        QCoreApplication::processEvents(); // the coalescing timer (0 ms) sends
        QCoreApplication::processEvents();
        ++round;
    }
    // Exactly one client is dropped and one remains; the next check shows the one left is the
    // reader.
    QCOMPARE(server.dropped.loadRelaxed(), 1);
    QCOMPARE(server.clients.loadRelaxed(), 1);
    // The reader still gets the newest state.
    server.SetPort(0, Port(QStringLiteral("newest")));
    // Waits up to 10 s for the reader's latest message to hold the new port text.
    QTRY_VERIFY_WITH_TIMEOUT(last.contains(QStringLiteral("\"port\":\"newest\"")), 10000);
}

QTEST_GUILESS_MAIN(StationPageTest)
#include "tst_station_page.moc"
