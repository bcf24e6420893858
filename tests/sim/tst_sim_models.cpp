// The models (gsm, lte and the two LTE Cat-1 maker families) with their start states, as
// quillon-sim and sim: ports take them: each command the plans send, with its reply bytes.
#include "ModuleBench.h"
#include "sim/StartOptions.h"

#include <QSet>
#include <QtTest>

using namespace quillon::sim;
using namespace quillon::sim::test;

namespace {

// Parses the comma-separated option string, then applies it to the module. A parse or apply
// problem fails the test with its message. QVERIFY2 returns only from this helper, so the calling
// test goes on with the module as it then stands.
void Start(GsmModule &module, const QString &options)
{
    QString error;
    const auto parsed = ParseStartOptionList(options, &error);
    QVERIFY2(parsed, qPrintable(error));
    // ApplyStartOptions reports a problem as an optional message; an empty optional means every
    // option was taken.
    const auto problem = ApplyStartOptions(module, *parsed);
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
}

} // namespace

class SimModels : public QObject {
    Q_OBJECT
private slots:
    void reply_data();
    void reply();
    void registersAfterItsTimeAgainAfterRestart();
    void everyUnitItsOwnImei();
    void unknownModelRefused();
};

void SimModels::reply_data()
{
    // Each row holds start options for the module, one command line sent without its CR, and the
    // exact reply bytes expected.
    QTest::addColumn<QString>("options");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("reply");
    const QByteArray ok = "\r\nOK\r\n";
    const QByteArray error = "\r\nERROR\r\n";
    // Frames an information text as the module does, CR LF before and after, then the final OK;
    // info("+CSQ: 20,0") gives "\r\n+CSQ: 20,0\r\n\r\nOK\r\n".
    auto info = [&](const QByteArray &text) { return "\r\n" + text + "\r\n" + ok; };
    // A fixed ICCID makes the +CCID, +QCCID and +CICCID replies comparable byte for byte.
    const QString iccid = QStringLiteral(",iccid=89860012345678901238");
    const QString lte = QStringLiteral("model=lte") + iccid;
    const QString a = QStringLiteral("model=cat1-a") + iccid;
    // imei=fixed gives the IMEI that +SIMCOMATI prints, 352099001761481, the same one
    // everyUnitItsOwnImei checks.
    const QString b = QStringLiteral("model=cat1-b,imei=fixed") + iccid;

    // An empty options string starts the default gsm model, which refuses the LTE and maker
    // commands used below.
    QTest::newRow("gsm: ATI as before") << QString() << QByteArray("ATI") << info("QUILLON\r\nQS900\r\nREVISION 01.001");
    QTest::newRow("gsm: no LTE registration command") << QString() << QByteArray("AT+CEREG?") << error;
    QTest::newRow("gsm: no maker ICCID command") << QString() << QByteArray("AT+QCCID") << error;
    QTest::newRow("lte: ATI") << lte << QByteArray("ATI") << info("QUILLON\r\nQL200\r\nRevision: QL200R01A01");
    QTest::newRow("lte: +CGMR") << lte << QByteArray("AT+CGMR") << info("QL200R01A01");
    QTest::newRow("lte: other firmware") << lte + QStringLiteral(",firmware=QL200R02A07") << QByteArray("AT+CGMR") << info("QL200R02A07");
    QTest::newRow("lte: +CCID") << lte << QByteArray("AT+CCID") << info("+CCID: 89860012345678901238");
    QTest::newRow("lte: maker ICCID commands unknown") << lte << QByteArray("AT+QCCID") << error;
    QTest::newRow("lte: no GSM family commands") << lte << QByteArray("AT^SMSO") << error;
    QTest::newRow("lte: +CPIN?") << lte << QByteArray("AT+CPIN?") << info("+CPIN: READY");
    QTest::newRow("lte: no SIM") << lte + QStringLiteral(",sim=absent") << QByteArray("AT+CPIN?") << QByteArray("\r\n+CME ERROR: 10\r\n");
    QTest::newRow("lte: PIN asked") << lte + QStringLiteral(",sim=pin") << QByteArray("AT+CPIN?") << info("+CPIN: SIM PIN");
    QTest::newRow("lte: ICCID needs the SIM") << lte + QStringLiteral(",sim=pin") << QByteArray("AT+CCID") << QByteArray("\r\n+CME ERROR: 11\r\n");
    QTest::newRow("lte: +CFUN?") << lte << QByteArray("AT+CFUN?") << info("+CFUN: 1");
    QTest::newRow("lte: +CEREG?") << lte << QByteArray("AT+CEREG?") << info("+CEREG: 0,1");
    // Setting mode 2 earlier in the same line makes the following query add area code, cell id and
    // access technology.
    QTest::newRow("lte: +CEREG=2 with cell and AcT") << lte << QByteArray("AT+CEREG=2;+CEREG?")
                                                     << info("+CEREG: 2,1,\"1A2B\",\"01A2B3C4\",7");
    QTest::newRow("lte: denied") << lte + QStringLiteral(",creg=0,3") << QByteArray("AT+CEREG?") << info("+CEREG: 0,3");
    QTest::newRow("lte: not registered") << lte + QStringLiteral(",creg=0,0") << QByteArray("AT+CEREG?") << info("+CEREG: 0,0");
    QTest::newRow("lte: searching") << lte + QStringLiteral(",register-after=60000") << QByteArray("AT+CEREG?") << info("+CEREG: 0,2");
    // RSRP -85 dBm is 56, RSRQ -9 dB is 22.
    QTest::newRow("lte: +CESQ") << lte << QByteArray("AT+CESQ") << info("+CESQ: 99,99,255,255,22,56");
    // Same offsets as the default row: RSRP -118 + 141 = 23 and RSRQ 2 × -16 + 40 = 8.
    QTest::newRow("lte: weak RSRP") << lte + QStringLiteral(",rsrp=-118,rsrq=-16") << QByteArray("AT+CESQ")
                                    << info("+CESQ: 99,99,255,255,8,23");
    // Without a SIM, RSRQ and RSRP read 255, like the unused fields before them.
    QTest::newRow("lte: no SIM, no signal values") << lte + QStringLiteral(",sim=absent") << QByteArray("AT+CESQ")
                                                   << info("+CESQ: 99,99,255,255,255,255");
    QTest::newRow("lte: +CSQ") << lte << QByteArray("AT+CSQ") << info("+CSQ: 20,0");
    QTest::newRow("lte: +COPS? with E-UTRAN") << lte << QByteArray("AT+COPS?") << info("+COPS: 0,0,\"CHINA MOBILE\",7");
    QTest::newRow("lte: +CGATT?") << lte << QByteArray("AT+CGATT?") << info("+CGATT: 1");
    QTest::newRow("lte: attach refused") << lte + QStringLiteral(",attach=refused") << QByteArray("AT+CGATT?") << info("+CGATT: 0");
    QTest::newRow("lte: attach refused, asked") << lte + QStringLiteral(",attach=refused") << QByteArray("AT+CGATT=1")
                                                << QByteArray("\r\n+CME ERROR: 148\r\n");
    // While still searching, the module is not attached either.
    QTest::newRow("lte: searching, not attached") << lte + QStringLiteral(",register-after=60000") << QByteArray("AT+CGATT?") << info("+CGATT: 0");
    QTest::newRow("cat1-a: +QGMR") << a << QByteArray("AT+QGMR") << info("QA200CNAAR01A01M08");
    QTest::newRow("cat1-a: other firmware") << a + QStringLiteral(",firmware=QA200CNAAR02A01M08") << QByteArray("AT+QGMR")
                                            << info("QA200CNAAR02A01M08");
    QTest::newRow("cat1-a: +QCCID") << a << QByteArray("AT+QCCID") << info("+QCCID: 89860012345678901238");
    QTest::newRow("cat1-a: +QCSQ") << a << QByteArray("AT+QCSQ") << info("+QCSQ: \"LTE\",-73,-85,150,-9");
    QTest::newRow("cat1-a: +QCSQ weak") << a + QStringLiteral(",rsrp=-121") << QByteArray("AT+QCSQ") << info("+QCSQ: \"LTE\",-73,-121,150,-9");
    // A denied registration leaves no serving cell, so the reply drops every measurement.
    QTest::newRow("cat1-a: +QCSQ not registered") << a + QStringLiteral(",creg=0,3") << QByteArray("AT+QCSQ") << info("+QCSQ: \"NOSERVICE\"");
    QTest::newRow("cat1-a: serving cell") << a << QByteArray("AT+QENG=\"servingcell\"")
        << info("+QENG: \"servingcell\",\"NOCONN\",\"LTE\",\"FDD\",460,00,1A2B3C4,123,1300,3,5,5,1A2B,-85,-9,-73,15,40");
    QTest::newRow("cat1-a: +CCID is the lte model's") << a << QByteArray("AT+CCID") << error;
    QTest::newRow("cat1-b: +SIMCOMATI") << b << QByteArray("AT+SIMCOMATI")
        << info("Manufacturer: QUILLON\r\nModel: QB767\r\nRevision: QB767M7_V1.01.1\r\nIMEI: 352099001761481");
    QTest::newRow("cat1-b: +CICCID") << b << QByteArray("AT+CICCID") << info("+ICCID: 89860012345678901238");
    // Same cell as in +QCSQ and +QENG, but the levels are in tenths of a dB: RSRQ -9 is -90, RSRP
    // -85 is -850 and RSSI -73 is -730.
    QTest::newRow("cat1-b: +CPSI? in tenths") << b << QByteArray("AT+CPSI?")
        << info("+CPSI: LTE,Online,460-00,0x1A2B,27534788,123,EUTRAN-BAND3,1300,5,5,-90,-850,-730,15");
    QTest::newRow("cat1-b: +CPSI? searching") << b + QStringLiteral(",register-after=60000") << QByteArray("AT+CPSI?")
                                              << info("+CPSI: NO SERVICE,Online");
}

void SimModels::reply()
{
    QFETCH(QString, options);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, reply);
    ModuleBench bench;
    // echo=off is appended so the reply holds no echo of the command; the comma is needed only
    // when other options come first.
    Start(bench.module, options + (options.isEmpty() ? "" : ",") + QStringLiteral("echo=off"));
    bench.Wait(10);
    QCOMPARE(bench.Exchange(line + "\r"), reply);
}

void SimModels::registersAfterItsTimeAgainAfterRestart()
{
    // Counted from the first time the model sees, whatever its clock shows then.
    ModuleBench bench;
    // A large start clock shows that the delay counts from the first time the module sees, not
    // from zero.
    bench.nowMs = 123456789;
    Start(bench.module, QStringLiteral("model=lte,echo=off,register-after=5000"));
    QCOMPARE(bench.Exchange("AT+CEREG?\r"), QByteArray("\r\n+CEREG: 0,2\r\n\r\nOK\r\n"));
    // This wait plus the time the first exchange took passes the 5000 ms delay, so the next query
    // finds the module registered and attached.
    bench.Wait(4000);
    QCOMPARE(bench.Exchange("AT+CEREG?;+CGATT?\r"), QByteArray("\r\n+CEREG: 0,1\r\n\r\n+CGATT: 1\r\n\r\nOK\r\n"));
    // The power pulse restarts the module and the delay starts again from the new boot, so it
    // reports searching once more.
    bench.module.PowerPulse();
    bench.Wait(GsmModule::kBootMs + 100);
    QCOMPARE(bench.Exchange("AT+CEREG?\r"), QByteArray("\r\n+CEREG: 0,2\r\n\r\nOK\r\n"));
}

void SimModels::everyUnitItsOwnImei()
{
    // Six units as a station starts them: six IMEIs, each of 15 digits with its check digit.
    QSet<QString> imeis;
    QSet<QString> iccids;
    // Each unit draws its own IMEI and ICCID; the sets would come out smaller than six on any
    // repeat.
    for (int i = 0; i < 6; ++i) {
        GsmModule module;
        Start(module, QStringLiteral("model=lte"));
        const QString imei = module.Imei();
        QCOMPARE(imei.size(), 15);
        // The 15th digit is the Luhn check digit over the first 14.
        QCOMPARE(WithLuhnDigit(imei.left(14)), imei);
        // The ICCID likewise ends in a Luhn digit over its first 19 digits.
        QCOMPARE(WithLuhnDigit(module.Iccid().left(19)), module.Iccid());
        imeis.insert(imei);
        iccids.insert(module.Iccid());
    }
    QCOMPARE(imeis.size(), 6);
    QCOMPARE(iccids.size(), 6);
    GsmModule fixed;
    Start(fixed, QStringLiteral("imei=fixed"));
    QCOMPARE(fixed.Imei(), QStringLiteral("352099001761481"));
    // The fixed IMEI is the one built from serial 176148: prefix 35209900, the six serial digits,
    // then check digit 1.
    QCOMPARE(ImeiForSerial(176148), QStringLiteral("352099001761481"));
}

void SimModels::unknownModelRefused()
{
    GsmModule module;
    // Key/value pairs given directly skip parsing; an unknown model value is refused with a
    // message that names it.
    const auto problem = ApplyStartOptions(module, {{QStringLiteral("model"), QStringLiteral("umts")}});
    QVERIFY(problem && problem->contains(QLatin1String("umts")));
}

QTEST_APPLESS_MAIN(SimModels)
#include "tst_sim_models.moc"
