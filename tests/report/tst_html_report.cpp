// The HTML report: every hostile text a record can hold comes out as text (no element, no
// control byte, valid UTF-8); quillon-records report --html over a week of records opens in
// headless Chromium with its charts and tables, no console error and no request outside the
// file; --bench keeps one bench. QUILLON_UPDATE_SCREENSHOTS=1 writes its picture to docs/.
#include "HtmlReport.h"
#include "records/RecordStore.h"
#include "support/HeadlessBrowser.h"
#include "support/ReportRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillon;
using namespace quillon::records;

namespace {

// Number of records stored for the browser test; each comes from test::ReportRecord with its index
// and this total, so changing it changes what the charts and the tables hold.
constexpr int kRecords = 400;

} // namespace

// The first test checks HtmlText on its own and then a whole report holding the same text; the
// second runs the records tool as a child process and inspects both reports it writes in a
// headless browser.
class HtmlReportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hostileTextsAreText_data();
    void hostileTextsAreText();
    void browserShowsTheReport();
};

// Each row pairs a raw text with the HTML source HtmlText must give. Markup characters become
// entities, NUL, ESC, CR and LF become visible backslash escapes, and an unpaired low surrogate
// becomes U+FFFD. A valid surrogate pair and Chinese text pass unchanged. An existing entity is
// escaped again: "&amp;" gives "&amp;amp;".
void HtmlReportTest::hostileTextsAreText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // as HTML source
    QTest::newRow("script") << "<script>alert(1)</script>" << "&lt;script&gt;alert(1)&lt;/script&gt;";
    QTest::newRow("attribute") << "\" onload='x'" << "&quot; onload=&#39;x&#39;";
    QTest::newRow("entity") << "&amp;" << "&amp;amp;";
    // The explicit length of 5 keeps the embedded NUL and the characters after it in the string.
    QTest::newRow("nul and esc") << QString::fromUtf16(u"a\u0000b\u001bc", 5) << "a\\x00b\\x1Bc";
    QTest::newRow("line ends") << "a\r\nb" << "a\\r\\nb";
    QTest::newRow("lone surrogate") << QString(QChar(0xdc00)) << QString(QChar(QChar::ReplacementCharacter));
    QTest::newRow("pair kept") << QString::fromUtf16(u"\U0001F600") << QString::fromUtf16(u"\U0001F600");
    QTest::newRow("chinese") << "读取IMEI号出错" << "读取IMEI号出错";
}

void HtmlReportTest::hostileTextsAreText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(HtmlText(text), shown);

    // The whole report with the text in every place a record puts one.
    RunRecord r = test::ReportRecord(1, 1);
    // The same text goes into bench, diagnosis, IMEI and the first measurement's name, units and
    // limits, so one report covers every place a record puts text on the page.
    r.bench = r.diagnosis = r.imei = text;
    r.outcome = Outcome::Failed;
    r.measurements.first().name = r.measurements.first().units = r.measurements.first().limits = text;
    HtmlReport report({});
    report.Add(r);
    report.Add(r);
    const QByteArray html = report.Html();
    // Decoding and re-encoding must give back the same bytes; invalid UTF-8 would turn into
    // replacement characters and the bytes would differ.
    QVERIFY(QString::fromUtf8(html).toUtf8() == html);
    QVERIFY(!html.contains('\0'));
    QVERIFY(!html.contains('\x1b'));
    // This counts across the whole page, so it also shows the report carries no script element of
    // its own.
    QCOMPARE(html.count("<script"), 0);
    QVERIFY(!html.contains("<img"));
    QVERIFY(html.contains(shown.toUtf8()));
}

void HtmlReportTest::browserShowsTheReport()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("records.sqlite"));
    {
        // The braces destroy the store before the records tool is started on the same file.
        RecordStore store(db);
        QList<RunRecord> records;
        for (int i = 0; i < kRecords; ++i)
            records.append(test::ReportRecord(i, kRecords));
        QVERIFY(store.StoreAll(records).stored);
    }
    const QString all = dir.filePath(QStringLiteral("report.html"));
    const QString one = dir.filePath(QStringLiteral("bench-1.html"));
    // The first run writes a report over every record, and the second uses --bench to limit its
    // report to bench-1. Each run must finish within 30 seconds with exit code 0, and its stderr
    // becomes the failure message.
    for (const QStringList &extra : {QStringList{QStringLiteral("--html"), all},
                                     QStringList{QStringLiteral("--html"), one, QStringLiteral("--bench"), QStringLiteral("bench-1")}}) {
        QProcess tool;
        // QUILLON_RECORDS_PROGRAM is a string macro holding the tool's path.
        tool.start(QStringLiteral(QUILLON_RECORDS_PROGRAM), QStringList{QStringLiteral("--db"), db, QStringLiteral("report")} + extra);
        QVERIFY(tool.waitForFinished(30000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    }

    test::HeadlessBrowser browser;
    QVERIFY2(browser.Start(), qPrintable(browser.Problem()));
    const QString url = QUrl::fromLocalFile(all).toString();
    QVERIFY2(browser.Open(url), qPrintable(browser.Problem()));
    // Yield per day and per bench, the Pareto chart, one histogram per numeric measurement.
    QCOMPARE(browser.Evaluate(QStringLiteral("document.querySelectorAll('svg').length")).toInt(), 5);
    // Besides counting the five charts, more than 60 rect elements shows they drew bars, not only
    // empty frames.
    QCOMPARE(browser.Evaluate(QStringLiteral("document.querySelectorAll('svg rect').length > 60")).toBool(), true);
    QCOMPARE(browser.Evaluate(QStringLiteral("document.querySelectorAll('table').length")).toInt(), 6);
    // Each hostile text is on the page as text; none made an element.
    for (const QString &text : test::ReportHostileTexts()) {
        // The text is cut to its first 40 characters, and NUL and ESC are swapped for the escapes
        // the page shows, so the search looks for the visible form.
        const QString visible = text.left(40).replace(QChar(0), QStringLiteral("\\x00")).replace(QChar(0x1b), QStringLiteral("\\x1B"));
        // A one-element JSON array with its brackets stripped gives a quoted, escaped JavaScript
        // string literal for the text, whatever quotes or backslashes it holds.
        QVERIFY2(browser.Evaluate(QStringLiteral("document.body.textContent.includes(%1)")
                                      .arg(QString::fromUtf8(QJsonDocument(QJsonArray{visible}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)))
                     .toBool(), qPrintable(visible));
    }
    // With toInt(-1), a failed evaluation gives -1 and cannot pass as zero.
    QCOMPARE(browser.Evaluate(QStringLiteral("document.scripts.length + document.images.length")).toInt(-1), 0);
    // The first table is read as the per-day table and must hold the first and last day of the
    // generated records.
    const QString days = browser.Evaluate(QStringLiteral("document.querySelector('table').textContent")).toString();
    QVERIFY2(days.contains(QStringLiteral("2026-12-01")) && days.contains(QStringLiteral("2026-12-07")), qPrintable(days));

    if (qEnvironmentVariableIntValue("QUILLON_UPDATE_SCREENSHOTS") == 1) {
        QFile png(QStringLiteral(QUILLON_DOCS_DIR "/report.png"));
        QVERIFY(png.open(QIODevice::WriteOnly));
        png.write(browser.Screenshot(2700));
    }

    QVERIFY2(browser.Open(QUrl::fromLocalFile(one).toString()), qPrintable(browser.Problem()));
    // In the single-bench report the second table must name bench-1 and must not name bench-0.
    const QString benches = browser.Evaluate(QStringLiteral("document.querySelectorAll('table')[1].textContent")).toString();
    QVERIFY2(benches.contains(QStringLiteral("bench-1")) && !benches.contains(QStringLiteral("bench-0")), qPrintable(benches));

    // Console errors and requests are gathered over both pages and checked last. A request is
    // allowed only if it is the blank page, one of the two report files or a data: URL.
    QVERIFY2(browser.Errors().isEmpty(), qPrintable(browser.Errors().join(QLatin1Char('\n'))));
    for (const QString &request : browser.Requests())
        QVERIFY2(request == QLatin1String("about:blank") || request == url || request == QUrl::fromLocalFile(one).toString()
                     || request.startsWith(QLatin1String("data:")),
                 qPrintable(request));
}

QTEST_GUILESS_MAIN(HtmlReportTest)
#include "tst_html_report.moc"
