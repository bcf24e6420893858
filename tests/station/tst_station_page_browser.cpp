// quillon-batch --serve in headless Chromium: six simulated ports in station mode reach their
// verdicts on the page, a module's markup shows as text, a reloaded page gets the current state
// at once, nothing is requested beyond the station, and a client that never reads holds no run.
// QUILLON_UPDATE_SCREENSHOTS=1 writes the page's picture to docs/.
#include "support/HeadlessBrowser.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace quillon;

namespace {

// The port name is markup whose handler would set window.owned, so the page's checks can tell
// whether it ever became an element.
const QString kHostile = QStringLiteral("sim:imei=<img src=x onerror=window.owned=1>");

// One port as given on the command line, with what its tile must show.
struct Unit {
    QString port;
    QString verdict;
    QString detail; // what the tile says under the verdict
};

// The six units in the order they are passed to the batch program; tiles are compared with them by
// index.
const QList<Unit> &SixUnits()
{
    // Both passing units show 15 characters after "IMEI ": the fixed IMEI's digits, and the first
    // 15 characters of the markup.
    static const QList<Unit> units = {
        {QStringLiteral("sim:imei=fixed"), QStringLiteral("pass"), QStringLiteral("IMEI 352099001761481")},
        {QStringLiteral("sim:sim=absent"), QStringLiteral("fail"), QStringLiteral("SIM卡读卡出错，请检查SIM卡")},
        {QStringLiteral("sim:creg=0,3"), QStringLiteral("fail"), QStringLiteral("SIM卡已停机或没有信号")},
        {QStringLiteral("sim:echo=off"), QStringLiteral("fail"), QStringLiteral("读取IMEI号出错")},
        {kHostile, QStringLiteral("pass"), QStringLiteral("IMEI <img src=x oner")},
        {QStringLiteral("sim:sim=pin"), QStringLiteral("fail"), QStringLiteral("模块没有及时回复，请重新测试下")},
    };
    return units;
}

// JavaScript that is true once the page has six tiles and every tile carries a verdict.
const QString kAllVerdicts = QStringLiteral(
    "document.querySelectorAll('.tile').length === 6 && "
    "[...document.querySelectorAll('.tile')].every(t => t.dataset.verdict)");

} // namespace

class StationPageBrowserTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sixPortsReachTheirVerdicts();
    void measurementsOfAPlanShow();
    void serveAddress_data();
    void serveAddress();
};

// Runs the batch program on six simulated ports with the station page served, and checks that page
// in a headless browser.
void StationPageBrowserTest::sixPortsReachTheirVerdicts()
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("quillon.ini"));
    QFile file(settings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A settings file that points the log folder into the temporary directory.
    file.write(QStringLiteral("[Log]\r\nFolder=%1\r\n").arg(dir.filePath(QStringLiteral("logs"))).toUtf8());
    file.close();

    // With --serve 0 the batch program picks a free port and prints the page's address.
    QStringList arguments{QStringLiteral("--settings"), settings, QStringLiteral("--watch"),
                          QStringLiteral("--serve"), QStringLiteral("0")};
    for (const Unit &unit : SixUnits())
        arguments.append(unit.port);
    QProcess batch;
    batch.start(QStringLiteral(QUILLON_BATCH_PROGRAM), arguments);
    QVERIFY(batch.waitForStarted());
    // Sends SIGTERM if the program is still running when the test leaves, so a failed check leaves
    // no process behind.
    const auto stop = qScopeGuard([&batch] {
        if (batch.state() != QProcess::NotRunning) {
            ::kill(pid_t(batch.processId()), SIGTERM);
            batch.waitForFinished(20000);
        }
    });
    static const QRegularExpression served(QStringLiteral("station page: (http://127\\.0\\.0\\.1:(\\d+)/)"));
    QByteArray out;
    QRegularExpressionMatch m;
    // Standard output is added up on every try, since each read takes only what has arrived; the
    // match needs the whole line, which may come in parts.
    QTRY_VERIFY_WITH_TIMEOUT((out += batch.readAllStandardOutput(), m = served.match(QString::fromUtf8(out))).hasMatch(), 10000);
    const QString url = m.captured(1);
    const quint16 port = quint16(m.captured(2).toUInt());

    // A client that shakes hands and then never reads.
    QTcpSocket stalled;
    // A client that shakes hands and then stalls, set up the same way as in the server test: a
    // small receive buffer, a hand-written upgrade and a one-byte read buffer.
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stalled.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(stalled.waitForConnected(5000));
    stalled.write("GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    stalled.setReadBufferSize(1);

    test::HeadlessBrowser browser;
    QVERIFY2(browser.Start(), qPrintable(browser.Problem()));
    QVERIFY2(browser.Open(url), qPrintable(browser.Problem()));
    // On a timeout, the page's visible text is printed.
    QVERIFY2(browser.WaitFor(kAllVerdicts, 60000), qPrintable(browser.Evaluate(QStringLiteral("document.body.innerText")).toString()));

    // For each tile in document order, this reads its port text, its verdict and its detail text.
    const QJsonArray tiles = browser.Evaluate(QStringLiteral(
        "[...document.querySelectorAll('.tile')].map(t => [t.querySelector('.port').textContent, t.dataset.verdict, "
        "t.querySelector('.detail').textContent])")).toArray();
    QCOMPARE(tiles.size(), SixUnits().size());
    for (int i = 0; i < tiles.size(); ++i) {
        const QJsonArray tile = tiles.at(i).toArray();
        const Unit &unit = SixUnits().at(i);
        QCOMPARE(tile.at(0).toString(), unit.port);
        QCOMPARE(tile.at(1).toString(), unit.verdict);
        QCOMPARE(tile.at(2).toString(), unit.detail);
    }
    // The module's markup is text: no element was made from it and its handler never ran.
    QCOMPARE(browser.Evaluate(QStringLiteral("document.querySelectorAll('img').length")).toInt(-1), 0);
    QCOMPARE(browser.Evaluate(QStringLiteral("typeof window.owned")).toString(), QStringLiteral("undefined"));
    // The counters are waited for instead of read at once.
    QTRY_COMPARE_WITH_TIMEOUT(browser.Evaluate(QStringLiteral("document.getElementById('tested').textContent")).toString(),
                              QStringLiteral("6"), 10000);
    QCOMPARE(browser.Evaluate(QStringLiteral("document.getElementById('passed').textContent")).toString(), QStringLiteral("2"));
    // Two passes out of six tested gives 2 / 6 = 33.3%.
    QCOMPARE(browser.Evaluate(QStringLiteral("document.getElementById('yield').textContent")).toString(), QStringLiteral("33.3%"));
    // One table row per run.
    QCOMPARE(browser.Evaluate(QStringLiteral("document.querySelectorAll('#runs tr').length")).toInt(), 6);

    // The picture is written only when the variable is exactly 1.
    if (qEnvironmentVariableIntValue("QUILLON_UPDATE_SCREENSHOTS") == 1) {
        QFile png(QStringLiteral(QUILLON_DOCS_DIR "/station-page.png"));
        QVERIFY(png.open(QIODevice::WriteOnly));
        png.write(browser.Screenshot());
    }

    // A reload: the runs are over and nothing changes on the station, so whatever the new page
    // shows came with its connection.
    browser.Evaluate(QStringLiteral("window.before = 1; setTimeout(() => location.reload(), 0); 1"));
    QVERIFY(browser.WaitFor(QStringLiteral("window.before === undefined && ") + kAllVerdicts));
    // The new page shows the first tile as pass again.
    QCOMPARE(browser.Evaluate(QStringLiteral("document.querySelectorAll('.tile')[0].dataset.verdict")).toString(), QStringLiteral("pass"));

    // The page must have reported no errors.
    QVERIFY2(browser.Errors().isEmpty(), qPrintable(browser.Errors().join(QLatin1Char('\n'))));
    // Every request must be about:blank, or go to the station's own origin over http or ws.
    const QString origin = QStringLiteral("127.0.0.1:%1/").arg(port);
    for (const QString &request : browser.Requests())
        QVERIFY2(request == QLatin1String("about:blank") || request.startsWith(QStringLiteral("http://") + origin) ||
                     request.startsWith(QStringLiteral("ws://") + origin),
                 qPrintable(request));

    ::kill(pid_t(batch.processId()), SIGTERM);
    // Once the program has finished, the guard's state check skips a second signal.
    QVERIFY(batch.waitForFinished(20000));
    QCOMPARE(batch.exitCode(), 1); // four units failed
}

// Two simulated ports run the plan named lte, and each run's measurements must show as they were
// read.
void StationPageBrowserTest::measurementsOfAPlanShow()
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("quillon.ini"));
    QFile file(settings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Log]\r\nFolder=%1\r\nEnabled=0\r\n").arg(dir.filePath(QStringLiteral("logs"))).toUtf8());
    file.close();
    QProcess batch;
    batch.start(QStringLiteral(QUILLON_BATCH_PROGRAM),
                {QStringLiteral("--settings"), settings, QStringLiteral("--watch"), QStringLiteral("--serve"), QStringLiteral("0"),
                 QStringLiteral("--plan"), QStringLiteral("lte"), QStringLiteral("sim"), QStringLiteral("sim")});
    QVERIFY(batch.waitForStarted());
    // This guard always sends SIGTERM and then waits for the program to end.
    const auto stop = qScopeGuard([&batch] {
        ::kill(pid_t(batch.processId()), SIGTERM);
        batch.waitForFinished(20000);
    });
    static const QRegularExpression served(QStringLiteral("station page: (http://127\\.0\\.0\\.1:\\d+/)"));
    QByteArray out;
    QRegularExpressionMatch m;
    QTRY_VERIFY_WITH_TIMEOUT((out += batch.readAllStandardOutput(), m = served.match(QString::fromUtf8(out))).hasMatch(), 10000);

    test::HeadlessBrowser browser;
    QVERIFY2(browser.Start(), qPrintable(browser.Problem()));
    QVERIFY2(browser.Open(m.captured(1)), qPrintable(browser.Problem()));
    // Two rows, one run for each sim port.
    QVERIFY(browser.WaitFor(QStringLiteral("document.querySelectorAll('#runs tr').length === 2")));
    // Each run lists what the plan read, as read.
    const QString cells = browser.Evaluate(QStringLiteral("[...document.querySelectorAll('#runs .m')].map(e => e.textContent).join('|')")).toString();
    QVERIFY2(cells.contains(QStringLiteral("manufacturer QUILLON")) && cells.contains(QStringLiteral("model QS900")), qPrintable(cells));
    QVERIFY2(browser.Errors().isEmpty(), qPrintable(browser.Errors().join(QLatin1Char('\n'))));
}

// Each --serve value, with the exit status and a line the output must contain. The program runs
// without --watch, and the test waits for it to finish.
void StationPageBrowserTest::serveAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("loopback: no warning") << "127.0.0.1:0" << 0 << "station page: http://127.0.0.1:";
    QTest::newRow("any address: a warning") << "0.0.0.0:0" << 0 << "warning: the station page is open to the network on 0.0.0.0";
    QTest::newRow("not an address") << "example.org:80" << 2 << "--serve takes [ADDRESS:]PORT";
    QTest::newRow("port out of range") << "70000" << 2 << "--serve takes [ADDRESS:]PORT";
}

void StationPageBrowserTest::serveAddress()
{
    QFETCH(QString, address);
    QFETCH(int, status);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("quillon.ini"));
    QFile file(settings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Log]\r\nFolder=%1\r\nEnabled=0\r\n").arg(dir.filePath(QStringLiteral("logs"))).toUtf8());
    file.close();
    QProcess batch;
    batch.start(QStringLiteral(QUILLON_BATCH_PROGRAM), {QStringLiteral("--settings"), settings, QStringLiteral("--serve"), address,
                                                        QStringLiteral("sim")});
    QVERIFY(batch.waitForFinished(30000));
    // Standard output and standard error are searched together.
    const QString output = QString::fromUtf8(batch.readAllStandardOutput() + batch.readAllStandardError());
    QCOMPARE(batch.exitCode(), status);
    QVERIFY2(output.contains(says), qPrintable(output));
    // A warning appears exactly when the address starts with 0.0.0.0.
    QCOMPARE(output.contains(QStringLiteral("warning")), address.startsWith(QStringLiteral("0.0.0.0")));
}

QTEST_GUILESS_MAIN(StationPageBrowserTest)
#include "tst_station_page_browser.moc"
