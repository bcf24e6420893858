// What a hostile module sends, shown on a terminal: every control character made visible as the
// session log writes it, so no text can move the cursor, erase a line or break a table row.
// The function by table, then one run end to end: a simulated module whose IMEI is an escape
// sequence, through the batch tester's console and quillon-records list and show.

#include "sessionlog/LogFormat.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using quillon::VisibleText;

class HostileText : public QObject
{
    Q_OBJECT

private slots:
    void controlsMadeVisible_data();
    void controlsMadeVisible();
    void hostileModuleEndToEnd();
};

void HostileText::controlsMadeVisible_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("erase line, cursor up") << QStringLiteral("\x1b[2K\x1b[1APASS") << QStringLiteral("\\x1B[2K\\x1B[1APASS");
    QTest::newRow("line ends") << QStringLiteral("Model: X\r\nOK") << QStringLiteral("Model: X\\r\\nOK");
    QTest::newRow("tab, bell, NUL, DEL")
        << QString::fromLatin1("a\tb\x07""c", 5) + QChar(0) + QChar(0x7F) << QStringLiteral("a\\tb\\x07c\\x00\\x7F");
    QTest::newRow("C1 control sequence introducer") << QString(QChar(0x9B)) + QStringLiteral("2J")
                                                    << QStringLiteral("\\xC2\\x9B2J");
    QTest::newRow("Chinese and Latin-1 kept") << QStringLiteral("设备没有反应 é ÿ") << QStringLiteral("设备没有反应 é ÿ");
    QTest::newRow("backslash kept") << QStringLiteral("a\\x1b") << QStringLiteral("a\\x1b");
    QTest::newRow("empty") << QString() << QString();
}

void HostileText::controlsMadeVisible()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(VisibleText(text), shown);
}

void HostileText::hostileModuleEndToEnd()
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("quillon.ini"));
    {
        QFile ini(settings);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Log]\r\nFolder=%1\r\n").arg(dir.filePath(QStringLiteral("logs"))).toUtf8());
    }
    // Read after ATD*#06# as the IMEI: erase the line, go up one, print a verdict of its own.
    const QString imei = QStringLiteral("\x1b[2K\x1b[1APASS\r");
    QProcess batch;
    batch.start(QStringLiteral(QUILLON_BATCH_PROGRAM),
                {QStringLiteral("--settings"), settings, QStringLiteral("--json"), QStringLiteral("sim:imei=") + imei});
    QVERIFY(batch.waitForFinished(30000));
    const QByteArray console = batch.readAllStandardError();
    const QJsonObject json = QJsonDocument::fromJson(batch.readAllStandardOutput()).object();
    QVERIFY2(json.value(QLatin1String("imei")).toString().startsWith(imei), qPrintable(json.value("imei").toString()));

    auto records = [&](const QStringList &arguments) {
        QProcess tool;
        tool.start(QStringLiteral(QUILLON_RECORDS_PROGRAM), QStringList {QStringLiteral("--settings"), settings} + arguments);
        return tool.waitForFinished(30000) && tool.exitCode() == 0 ? tool.readAllStandardOutput() : QByteArray("failed");
    };
    const QByteArray list = records({QStringLiteral("list")});
    const QByteArray show = records({QStringLiteral("show"), json.value(QLatin1String("run_id")).toString()});
    for (const auto &[name, output] : {std::pair {"console", console}, std::pair {"list", list}, std::pair {"show", show}}) {
        QVERIFY2(!output.contains('\x1b') && !output.contains('\r'), name);
        QVERIFY2(output.contains("\\x1B[2K\\x1B[1APASS\\r"), (name + QByteArray(":\n") + output).constData());
    }
    QVERIFY(console.contains("PASS IMEI \\x1B[2K\\x1B[1APASS\\r")); // the verdict line, not only the port's label
    QCOMPARE(list.count('\n'), 2); // the heading and one run, whatever the module sent
    QVERIFY(show.contains("identification:   ") && show.contains("\\r\\n"));
}

QTEST_GUILESS_MAIN(HostileText)
#include "tst_hostile_text.moc"
