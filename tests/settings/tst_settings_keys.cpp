// The keys beyond the window's own, as every program reads them: defaults, the one comment rule,
// the switch spellings, the log's sizes, and an edit seen at the next read.

#include "serial/PortMap.h"
#include "settings/PublicMod.h"
#include "settings/Settings.h"
#include "support/Files.h"

#include <QTemporaryDir>
#include <QTest>

using namespace quillon;
using quillon::testing::WriteAll;

// Checks that the settings:: accessors read their keys from the file at every call, with defaults,
// comment stripping and switch words.
class SettingsKeys : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // All tests share one name, and removing the file first lets the "no file" rows see every
        // default.
        m_path = m_dir.filePath(QStringLiteral("quillon.ini"));
        QFile::remove(m_path);
        SetIniFilePath(m_path);
    }
    void cleanupTestCase() { SetIniFilePath({}); }

    void readsEveryKey_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("port1");  ///< device, or "simulator"
        QTest::addColumn<bool>("logEnabled");
        QTest::addColumn<QString>("folder"); ///< below the settings file's folder
        QTest::addColumn<QString>("central");
        QTest::addColumn<bool>("autoReopen");
        const QString device = DefaultDeviceName(1);
        // Defaults: port 1 is DefaultDeviceName(1), logging is on, the folder is "logs", there is
        // no central database, and auto-reopen is on.
        QTest::newRow("no file: defaults") << QByteArray() << device << true << "logs" << "" << true;
        QTest::newRow("every key with a comment after a blank")
            << QByteArray("[Ports]\r\nCOM1=simulator   ; no hardware\r\n[Log]\r\nEnabled=off ; quiet\r\n"
                          "Folder=runs ; beside\r\n[Records]\r\nDatabase=postgresql://u@h/db ; central\r\n"
                          "[Options]\r\nAutoReopen=no ; never\r\n")
            << "simulator" << false << "runs" << "postgresql://u@h/db" << false;
        // A semicolon ends the value even with no blank before it, the same for every key.
        QTest::newRow("comment right after the value")
            << QByteArray("[Ports]\r\nCOM1=/dev/ttyACM0;bench 1\r\n[Log]\r\nEnabled=0;x\r\nFolder=runs;x\r\n"
                          "[Records]\r\nDatabase=postgresql://h/db;x\r\n")
            << "/dev/ttyACM0" << false << "runs" << "postgresql://h/db" << true;
        // Section, key and switch words match in any case. The quotes around "my runs" are
        // removed, and the comment after them is dropped.
        QTest::newRow("names in other case, quotes kept off the value")
            << QByteArray("[log]\nENABLED=False\nfolder=\"my runs\" ; quoted\n[OPTIONS]\nautoreopen=TRUE\n")
            << device << false << "my runs" << "" << true;
        // Empty values, or only a comment, keep the defaults rather than setting empty ones.
        QTest::newRow("empty values keep the defaults")
            << QByteArray("[Ports]\nCOM1=\n[Log]\nEnabled=\nFolder=   ; none yet\n[Options]\nAutoReopen=;\n")
            << device << true << "logs" << "" << true;
        QTest::newRow("unknown switch values keep the defaults")
            << QByteArray("[Log]\nEnabled=sometimes\n[Options]\nAutoReopen=disabled\n")
            << device << true << "logs" << "" << true;
        // Integers work as switches: 2 is on, and 00 is off, so auto-reopen turns off.
        QTest::newRow("numbers as older files hold them")
            << QByteArray("[Log]\nEnabled=2\n[Options]\nAutoReopen=00\n") << device << true << "logs" << "" << false;
    }
    void readsEveryKey()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, port1);
        if (!content.isEmpty())
            WriteAll(m_path, content);
        // Port gives either a device path or the simulator flag, which the test folds into one
        // string for comparison.
        const PortTarget target = settings::Port(1);
        QCOMPARE(target.simulator ? QStringLiteral("simulator") : target.device, port1);
        QTEST(settings::LogEnabled(), "logEnabled");
        QFETCH(QString, folder);
        // A relative folder is resolved against the settings file's directory, which is m_dir
        // here.
        QCOMPARE(settings::LogFolder(), m_dir.filePath(folder));
        QTEST(settings::CentralDatabase(), "central");
        QTEST(settings::AutoReopen(), "autoReopen");
    }

    void logSizes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("capMB");
        QTest::addColumn<qint64>("floorMB");
        // Defaults are 1024 MB for the folder cap and 200 MB for the free-space floor.
        QTest::newRow("no file: defaults") << QByteArray() << qint64(1024) << qint64(200);
        // Lower-case key names match, and quotes and comments are removed before the number is
        // read.
        QTest::newRow("values with comments") << QByteArray("[Log]\nMaxFolderMB=64 ; small disk\nminfreemb=\"10\"\n")
                                              << qint64(64) << qint64(10);
        QTest::newRow("0 turns each off") << QByteArray("[Log]\nMaxFolderMB=0\nMinFreeMB=000\n") << qint64(0) << qint64(0);
        // Only plain digits are accepted: a sign, a unit, a fraction or a value this large keeps
        // the default.
        QTest::newRow("a sign, a unit, a fraction keep the defaults")
            << QByteArray("[Log]\nMaxFolderMB=-1\nMinFreeMB=1G\n") << qint64(1024) << qint64(200);
        QTest::newRow("fraction, huge") << QByteArray("[Log]\nMaxFolderMB=0.5\nMinFreeMB=99999999999\n")
                                        << qint64(1024) << qint64(200);
    }
    void logSizes()
    {
        QFETCH(QByteArray, content);
        if (!content.isEmpty())
            WriteAll(m_path, content);
        QTEST(settings::LogFolderCapMB(), "capMB");
        QTEST(settings::LogFreeFloorMB(), "floorMB");
    }

    void switchSpellings_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected"); ///< 1 on, 0 off, -1 unknown
        // Any signed integer counts as a switch, with nonzero on and zero off. Words match
        // ignoring case.
        for (const char *on : {"1", "on", "ON", "Yes", "true", "-1", "+7"})
            QTest::addRow("on: %s", on) << QString::fromLatin1(on) << 1;
        for (const char *off : {"0", "off", "Off", "NO", "false", "-0"})
            QTest::addRow("off: %s", off) << QString::fromLatin1(off) << 0;
        for (const char *unknown : {"", "y", "enabled", "1 2", "0x1", "offf"})
            QTest::addRow("unknown: '%s'", unknown) << QString::fromLatin1(unknown) << -1;
    }
    void switchSpellings()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        // Unknown spellings give nullopt, which the test maps to -1.
        const std::optional<bool> result = settings::SwitchValue(value);
        QCOMPARE(result ? int(*result) : -1, expected);
    }

    void anEditAppliesAtTheNextRead()
    {
        // Nothing is cached: each accessor reads the file again, so the edits below show at the
        // next call.
        QCOMPARE(settings::Port(2).device, DefaultDeviceName(2));
        WriteAll(m_path, "[Ports]\r\ncom2 = /dev/ttyACM0\r\n[Options]\r\nAutoReopen=off\r\n");
        QCOMPARE(settings::Port(2).device, QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(settings::Port(3).device, DefaultDeviceName(3));
        QVERIFY(!settings::AutoReopen());
        // The rewrite drops AutoReopen, whose default of on comes back, and "Simulator" in any
        // case selects the simulator.
        WriteAll(m_path, "[Ports]\r\nCOM2=Simulator\r\n");
        QVERIFY(settings::Port(2).simulator);
        QVERIFY(settings::AutoReopen());
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(SettingsKeys)
#include "tst_settings_keys.moc"
