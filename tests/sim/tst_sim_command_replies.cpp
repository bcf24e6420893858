// Every command of the module with its reply bytes, on a default module with echo off.
#include "ModuleBench.h"

#include <QtTest>

using namespace quillon::sim;
using namespace quillon::sim::test;

// Each slot builds its own ModuleBench, so no setting changed by one row or test reaches another.
class SimCommandReplies : public QObject {
    Q_OBJECT
private slots:
    void reply_data();
    void reply();
    void factoryProfileRestoresEcho();
    void storedProfileSurvivesReset();
    void clockRunsWithModelTime();
    void imeiIsFifteenDigitsWithLuhnCheck();
};

// Each row pairs a command line, without its line end, with the exact bytes expected back. Because
// echo is off, the reply holds no copy of the line.
void SimCommandReplies::reply_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("reply");
    // A final result sits between CR LF pairs on both sides.
    const QByteArray ok = "\r\nOK\r\n";
    // Wraps information text the same way, then appends the final result. For example,
    // info("QUILLON") gives "\r\nQUILLON\r\n\r\nOK\r\n". Multi-line text such as the ATI reply
    // stays in one block, its lines joined by CR LF.
    auto info = [&](const QByteArray &text) { return "\r\n" + text + "\r\n" + ok; };

    QTest::newRow("AT") << QByteArray("AT") << ok;
    QTest::newRow("ATI identification") << QByteArray("ATI")
                                        << info("QUILLON\r\nQS900\r\nREVISION 01.001");
    QTest::newRow("ATI0") << QByteArray("ATI0") << info("QUILLON\r\nQS900\r\nREVISION 01.001");
    QTest::newRow("AT+CGMI") << QByteArray("AT+CGMI") << info("QUILLON");
    QTest::newRow("AT+CGMM") << QByteArray("AT+CGMM") << info("QS900");
    QTest::newRow("AT+CGMR") << QByteArray("AT+CGMR") << info("REVISION 01.001");
    QTest::newRow("AT+CGSN") << QByteArray("AT+CGSN") << info("352099001761481");
    QTest::newRow("AT&F") << QByteArray("AT&F") << ok;
    QTest::newRow("AT&F0") << QByteArray("AT&F0") << ok;
    QTest::newRow("AT&W") << QByteArray("AT&W") << ok;
    QTest::newRow("ATZ") << QByteArray("ATZ") << ok;
    // Two commands chained without a separator: only the query prints, and one OK ends the line.
    QTest::newRow("AT^SBC=0^SBC?") << QByteArray("AT^SBC=0^SBC?") << info("^SBC: 0,0,0");
    QTest::newRow("AT^SBC=? ") << QByteArray("AT^SBC=?") << info("^SBC: (0-5),(0-100),(0-5000)");
    QTest::newRow("AT^SNFD") << QByteArray("AT^SNFD") << ok;
    QTest::newRow("AT^SNFS=4 then query") << QByteArray("AT^SNFS=4;^SNFS?") << info("^SNFS: 4");
    // Range errors give a plain ERROR here, not a +CME or +CMS code.
    QTest::newRow("AT^SNFS=7 out of range") << QByteArray("AT^SNFS=7") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("AT^SSYNC=1 then query") << QByteArray("AT^SSYNC=1^SSYNC?") << info("^SSYNC: 1");
    QTest::newRow("AT+CRC=1 then query") << QByteArray("AT+CRC=1+CRC?") << info("+CRC: 1");
    QTest::newRow("AT+CRC=?") << QByteArray("AT+CRC=?") << info("+CRC: (0,1)");
    QTest::newRow("AT+CLIP?") << QByteArray("AT+CLIP?") << info("+CLIP: 0,1");
    QTest::newRow("AT+CLIP=1 then query") << QByteArray("AT+CLIP=1+CLIP?") << info("+CLIP: 1,1");
    QTest::newRow("AT&D0") << QByteArray("AT&D0") << ok;
    QTest::newRow("AT&D3 out of range") << QByteArray("AT&D3") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("ATX4") << QByteArray("ATX4") << ok;
    QTest::newRow("ATX5 out of range") << QByteArray("ATX5") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("AT+IPR?") << QByteArray("AT+IPR?") << info("+IPR: 115200");
    // The set and the query run on one line, so the query reads the value set just before it.
    QTest::newRow("AT+IPR=0 then query") << QByteArray("AT+IPR=0+IPR?") << info("+IPR: 0");
    QTest::newRow("AT+IPR=?") << QByteArray("AT+IPR=?")
                              << info("+IPR: (0,300,600,1200,2400,4800,9600,14400,19200,28800,38400,"
                                      "57600,115200,230400)");
    QTest::newRow("AT+IPR=12345 unsupported") << QByteArray("AT+IPR=12345") << QByteArray("\r\nERROR\r\n");
    // The default clock, as set when the bench builds its module.
    QTest::newRow("AT+CCLK?") << QByteArray("AT+CCLK?") << info("+CCLK: \"24/05/20,08:30:00+32\"");
    QTest::newRow("AT+CCLK= then query")
        << QByteArray("AT+CCLK=\"11/06/30,12:34:56+32\";+CCLK?") << info("+CCLK: \"11/06/30,12:34:56+32\"");
    // A month of 13 is refused with a +CME code rather than a plain ERROR.
    QTest::newRow("AT+CCLK= malformed") << QByteArray("AT+CCLK=\"11/13/30,12:34:56+32\"")
                                        << QByteArray("\r\n+CME ERROR: 3\r\n");
    QTest::newRow("AT+CPIN?") << QByteArray("AT+CPIN?") << info("+CPIN: READY");
    QTest::newRow("AT+CREG?") << QByteArray("AT+CREG?") << info("+CREG: 0,1");
    // Mode 2 adds the two quoted hex fields to the query reply, compared with mode 0's "+CREG:
    // 0,1".
    QTest::newRow("AT+CREG=2 then query")
        << QByteArray("AT+CREG=2;+CREG?") << info("+CREG: 2,1,\"1A2B\",\"3C4D\"");
    QTest::newRow("AT+CREG=?") << QByteArray("AT+CREG=?") << info("+CREG: (0-2)");
    QTest::newRow("AT+CSQ") << QByteArray("AT+CSQ") << info("+CSQ: 20,0");
    QTest::newRow("AT+CSQ=?") << QByteArray("AT+CSQ=?") << info("+CSQ: (0-31,99),(0-7,99)");
    QTest::newRow("AT+COPS?") << QByteArray("AT+COPS?") << info("+COPS: 0,0,\"CHINA MOBILE\"");
    QTest::newRow("AT+COPS=0") << QByteArray("AT+COPS=0") << ok;
    // The format set by COPS=3 changes how the following query prints the operator.
    QTest::newRow("AT+COPS=3,1 short name") << QByteArray("AT+COPS=3,1;+COPS?") << info("+COPS: 0,1,\"CMCC\"");
    QTest::newRow("AT+COPS=3,2 numeric") << QByteArray("AT+COPS=3,2;+COPS?") << info("+COPS: 0,2,\"46000\"");
    QTest::newRow("AT+COPS=3,3 no such format") << QByteArray("AT+COPS=3,3") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("AT+CGREG=2 then query")
        << QByteArray("AT+CGREG=2;+CGREG?") << info("+CGREG: 2,1,\"1A2B\",\"3C4D\"");
    QTest::newRow("AT+CGATT?") << QByteArray("AT+CGATT?") << info("+CGATT: 1");
    QTest::newRow("AT+CGATT=0 detaches") << QByteArray("AT+CGATT=0;+CGATT?") << info("+CGATT: 0");
    // CFUN=4 runs first on the same line, so the attach is refused with a +CME code. The row named
    // "radio off deregisters" below shows the +CREG status going to 0 after it.
    QTest::newRow("AT+CGATT=1 not registered") << QByteArray("AT+CFUN=4;+CGATT=1") << QByteArray("\r\n+CME ERROR: 30\r\n");
    QTest::newRow("AT+CPMS=?") << QByteArray("AT+CPMS=?") << info("+CPMS: (\"SM\"),(\"SM\"),(\"SM\")");
    QTest::newRow("AT+CPMS?") << QByteArray("AT+CPMS?") << info("+CPMS: \"SM\",6,20,\"SM\",6,20,\"SM\",6,20");
    QTest::newRow("AT+CPMS=\"SM\",\"SM\"") << QByteArray("AT+CPMS=\"SM\",\"SM\"") << info("+CPMS: 6,20,6,20,6,20");
    // SMS memory errors use the +CMS form, unlike the +CME form of other commands.
    QTest::newRow("AT+CPMS=\"ME\" no such memory") << QByteArray("AT+CPMS=\"ME\"") << QByteArray("\r\n+CMS ERROR: 302\r\n");
    QTest::newRow("AT+CIMI") << QByteArray("AT+CIMI") << info("460001357924680");
    QTest::newRow("AT+CLCC without call") << QByteArray("AT+CLCC") << ok;
    QTest::newRow("ATA without call") << QByteArray("ATA") << QByteArray("\r\nNO CARRIER\r\n");
    QTest::newRow("ATH without call") << QByteArray("ATH") << ok;
    // The trailing semicolon makes it a voice call, answered OK; the same number without it, in
    // the next row, gets NO CARRIER.
    QTest::newRow("ATD voice call") << QByteArray("ATD10086;") << ok;
    QTest::newRow("ATD data call") << QByteArray("ATD10086") << QByteArray("\r\nNO CARRIER\r\n");
    // This dial string returns the IMEI as information text instead of dialling.
    QTest::newRow("ATD*#06# shows the IMEI") << QByteArray("ATD*#06#") << info("352099001761481");
    QTest::newRow("ATD with letters") << QByteArray("ATDxyz;") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("AT+VTS without call") << QByteArray("AT+VTS=1") << QByteArray("\r\n+CME ERROR: 3\r\n");
    QTest::newRow("AT+VTS= empty") << QByteArray("AT+VTS=") << QByteArray("\r\nERROR\r\n");
    // The call set up by ATD on the same line lets +VTS succeed, where without a call it fails
    // with +CME ERROR: 3.
    QTest::newRow("AT+VTS during a call") << QByteArray("ATD10086;+VTS=123") << ok;
    QTest::newRow("AT+VTS bad tone during a call") << QByteArray("ATD10086;+VTS=x")
                                                   << QByteArray("\r\nERROR\r\n");
    QTest::newRow("AT+CFUN?") << QByteArray("AT+CFUN?") << info("+CFUN: 1");
    QTest::newRow("AT+CFUN=?") << QByteArray("AT+CFUN=?") << info("+CFUN: (0,1,4),(0,1)");
    QTest::newRow("AT+CFUN=4 radio off deregisters")
        << QByteArray("AT+CFUN=4;+CREG?") << info("+CREG: 0,0");
    QTest::newRow("AT+CFUN=5") << QByteArray("AT+CFUN=5") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("AT+CNMI=2,1 then query") << QByteArray("AT+CNMI=2,1;+CNMI?") << info("+CNMI: 2,1,0,0,0");
    QTest::newRow("AT+CNMI=?") << QByteArray("AT+CNMI=?") << info("+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)");
    QTest::newRow("AT+CNMI=9") << QByteArray("AT+CNMI=9") << QByteArray("\r\n+CMS ERROR: 303\r\n");
    QTest::newRow("AT+CMGF?") << QByteArray("AT+CMGF?") << info("+CMGF: 0");
    QTest::newRow("AT+CMGF=1 then query") << QByteArray("AT+CMGF=1+CMGF?") << info("+CMGF: 1");
    QTest::newRow("AT+CMGF=?") << QByteArray("AT+CMGF=?") << info("+CMGF: (0,1)");
    QTest::newRow("AT+CMGF=2") << QByteArray("AT+CMGF=2") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("AT+CSCA?") << QByteArray("AT+CSCA?") << info("+CSCA: \"+8613800210500\",145");
    QTest::newRow("AT+CMEE?") << QByteArray("AT+CMEE?") << info("+CMEE: 1");
    // The same +VTS failure is printed as text with CMEE=2, as a plain ERROR with CMEE=0, and as a
    // number with the default of 1.
    QTest::newRow("AT+CMEE=2 verbose error")
        << QByteArray("AT+CMEE=2;+VTS=1") << QByteArray("\r\n+CME ERROR: operation not allowed\r\n");
    QTest::newRow("AT+CMEE=0 plain error") << QByteArray("AT+CMEE=0;+VTS=1") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("AT^SMSO=?") << QByteArray("AT^SMSO=?") << ok;
}

// Every reply row runs on a fresh, quiet bench. "\r\n" is appended so each row also covers the LF
// that follows the CR.
void SimCommandReplies::reply()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, reply);
    ModuleBench bench;
    bench.Quiet();
    QCOMPARE(bench.Exchange(line + "\r\n"), reply);
}

// Echo starts on. ATE0's own line is still echoed, because echo was on when the line arrived. The
// &F line is not echoed, since echo was off by then, but &F turns echo back on and resets +CRC, so
// the next line is echoed and reads 0.
void SimCommandReplies::factoryProfileRestoresEcho()
{
    ModuleBench bench;
    QCOMPARE(bench.Exchange("ATE0\r"), QByteArray("ATE0\r\r\nOK\r\n"));
    QCOMPARE(bench.Exchange("AT+CRC=1;&F\r"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(bench.Exchange("AT+CRC?\r"), QByteArray("AT+CRC?\r\r\n+CRC: 0\r\n\r\nOK\r\n"));
}

// &W stores CMGF=1 and CLIP=1. The next line sets CMGF=0 and resets with CFUN=1,1, answered OK and
// then ^SYSSTART. The stored values are back after the reset, and ATZ on the last line likewise
// undoes the CMGF=0 set just before it.
void SimCommandReplies::storedProfileSurvivesReset()
{
    ModuleBench bench;
    bench.Quiet();
    QCOMPARE(bench.Exchange("AT+CMGF=1;+CLIP=1;&W\r"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(bench.Exchange("AT+CMGF=0;+CFUN=1,1\r"), QByteArray("\r\nOK\r\n\r\n^SYSSTART\r\n"));
    QCOMPARE(bench.Exchange("AT+CMGF?;+CLIP?\r"),
             QByteArray("\r\n+CMGF: 1\r\n\r\n+CLIP: 1,1\r\n\r\nOK\r\n"));
    QCOMPARE(bench.Exchange("AT+CMGF=0;Z;+CMGF?\r"), QByteArray("\r\n+CMGF: 1\r\n\r\nOK\r\n"));
}

// The clock follows the bench's model time, not wall time. Starting at 23:59:58 on the last day of
// the year, about three seconds of waiting and exchange carry it through minute, hour, day, month
// and year to 00:00:01 on 25/01/01.
void SimCommandReplies::clockRunsWithModelTime()
{
    ModuleBench bench;
    bench.Quiet();
    bench.Exchange("AT+CCLK=\"24/12/31,23:59:58+32\"\r");
    bench.Wait(2500);
    QCOMPARE(bench.Exchange("AT+CCLK?\r"), QByteArray("\r\n+CCLK: \"25/01/01,00:00:01+32\"\r\n\r\nOK\r\n"));
}

void SimCommandReplies::imeiIsFifteenDigitsWithLuhnCheck()
{
    // Built directly without a bench, since only the IMEI string is inspected.
    GsmModule module;
    const QString imei = module.Imei();
    QCOMPARE(imei.size(), 15);
    // Luhn: from the right, every second digit doubled (minus 9 above 9); the sum ends in 0.
    int sum = 0;
    // i counts from the right end, so imei.at(14 - i) is the i-th digit from the right.
    for (int i = 0; i < 15; ++i) {
        int d = imei.at(14 - i).digitValue();
        // Odd i are the second, fourth and following digits from the right. For example,
        // 352099001761481 sums to 50 this way, which ends in 0.
        if (i % 2) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    QCOMPARE(sum % 10, 0);
}

QTEST_APPLESS_MAIN(SimCommandReplies)
#include "tst_sim_command_replies.moc"
