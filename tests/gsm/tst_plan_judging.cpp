// A plan's measurements judged without a port: the conversions of the fixed set at their edges
// and their "not known" codes, the limits with their marginal bands at every edge, the text
// limits, the Luhn check digit, and what counts as an OK answer.

#include "gsm/plan/PlanJudging.h"

#include <QTest>

using namespace quillon::moduletest;

// These declarations let QTest::addColumn and QFETCH carry the enum and rule types in data rows.
Q_DECLARE_METATYPE(quillon::moduletest::Conversion)
Q_DECLARE_METATYPE(quillon::moduletest::Verdict)
Q_DECLARE_METATYPE(quillon::moduletest::MeasurementRule)

namespace {

// A numeric rule reading a signed decimal after "V: "; giving it units marks the value as a
// quantity, which the number check in verdicts relies on.
MeasurementRule Numeric(std::optional<double> low, std::optional<double> high, double marginal)
{
    MeasurementRule m;
    m.name = QStringLiteral("rsrp");
    m.pattern = QStringLiteral("V: (-?[0-9.]+)");
    m.units = QStringLiteral("dBm");
    m.low = low;
    m.high = high;
    m.marginal = marginal;
    return m;
}

// A rule with no units, limits or conversion that takes the rest of the line after "V: "; the
// callback adds the one text limit a row tests.
MeasurementRule Text(const std::function<void(MeasurementRule &)> &set)
{
    MeasurementRule m;
    m.name = QStringLiteral("value");
    m.pattern = QStringLiteral("V: ([^\\r\\n]*)");
    set(m);
    return m;
}

} // namespace

class PlanJudgingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A QTest column cannot hold an empty optional, so NaN in the value column stands for Convert
    // returning no value.
    void conversions_data()
    {
        QTest::addColumn<Conversion>("conversion");
        QTest::addColumn<double>("code");
        QTest::addColumn<double>("value"); // NaN: not known
        const double unknown = qQNaN();
        // The csq rows expect -113 + 2 × code: 0 gives -113 and 31 gives -51, while 32 and 99 give
        // no value.
        QTest::newRow("csq 0") << Conversion::CsqRssiDbm << 0.0 << -113.0;
        QTest::newRow("csq 31") << Conversion::CsqRssiDbm << 31.0 << -51.0;
        QTest::newRow("csq 99 not known") << Conversion::CsqRssiDbm << 99.0 << unknown;
        QTest::newRow("csq 32 out of range") << Conversion::CsqRssiDbm << 32.0 << unknown;
        // The rxlev rows expect -111 + code, so 63 gives -48.
        QTest::newRow("rxlev 0") << Conversion::CesqRxlevDbm << 0.0 << -111.0;
        QTest::newRow("rxlev 63") << Conversion::CesqRxlevDbm << 63.0 << -48.0;
        QTest::newRow("rxlev 99 not known") << Conversion::CesqRxlevDbm << 99.0 << unknown;
        // The rsrp rows expect -141 + code: 1 gives -140, 97 gives -44, and 0 gives -141 for
        // readings below -140.
        QTest::newRow("rsrp 0 below -140") << Conversion::CesqRsrpDbm << 0.0 << -141.0;
        QTest::newRow("rsrp 1") << Conversion::CesqRsrpDbm << 1.0 << -140.0;
        QTest::newRow("rsrp 97") << Conversion::CesqRsrpDbm << 97.0 << -44.0;
        QTest::newRow("rsrp 255 not known") << Conversion::CesqRsrpDbm << 255.0 << unknown;
        // The rsrq rows expect -20 + code / 2: 1 gives -19.5 and 34 gives -3; a fractional code
        // such as 2.5 gives no value.
        QTest::newRow("rsrq 0") << Conversion::CesqRsrqDb << 0.0 << -20.0;
        QTest::newRow("rsrq 1") << Conversion::CesqRsrqDb << 1.0 << -19.5;
        QTest::newRow("rsrq 34") << Conversion::CesqRsrqDb << 34.0 << -3.0;
        QTest::newRow("rsrq 255 not known") << Conversion::CesqRsrqDb << 255.0 << unknown;
        QTest::newRow("rsrq 2.5 not a code") << Conversion::CesqRsrqDb << 2.5 << unknown;
        QTest::newRow("tenths") << Conversion::Tenths << -848.0 << -84.8;
    }
    // Besides the converted value, each conversion's name must turn back into the same conversion
    // through ConversionFromName.
    void conversions()
    {
        QFETCH(Conversion, conversion);
        QFETCH(double, code);
        QFETCH(double, value);
        const std::optional<double> converted = Convert(conversion, code);
        QCOMPARE(converted.has_value(), !qIsNaN(value));
        if (converted)
            QCOMPARE(*converted, value);
        QCOMPARE(ConversionFromName(ConversionName(conversion)), std::optional<Conversion>(conversion));
    }

    // Each row gives the value text and the limits text Measure must report alongside the verdict.
    void verdicts_data()
    {
        QTest::addColumn<MeasurementRule>("rule");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("limits");

        // With low -110, high -50 and marginal 5, the rows expect Marginal from -110 up to below
        // -105 and at -54 and -50, Pass at -105 and -80, and Fail just outside either limit.
        const MeasurementRule band = Numeric(-110, -50, 5);
        QTest::newRow("inside") << band << "V: -80" << Verdict::Pass << "-80" << "-110 … -50 (marginal 5)";
        QTest::newRow("on low") << band << "V: -110" << Verdict::Marginal << "-110" << "-110 … -50 (marginal 5)";
        QTest::newRow("just below low") << band << "V: -110.5" << Verdict::Fail << "-110.5" << "-110 … -50 (marginal 5)";
        QTest::newRow("inside the low band") << band << "V: -106" << Verdict::Marginal << "-106" << "-110 … -50 (marginal 5)";
        QTest::newRow("on the low band's edge") << band << "V: -105" << Verdict::Pass << "-105" << "-110 … -50 (marginal 5)";
        QTest::newRow("inside the high band") << band << "V: -54" << Verdict::Marginal << "-54" << "-110 … -50 (marginal 5)";
        QTest::newRow("on high") << band << "V: -50" << Verdict::Marginal << "-50" << "-110 … -50 (marginal 5)";
        QTest::newRow("above high") << band << "V: -49" << Verdict::Fail << "-49" << "-110 … -50 (marginal 5)";
        // With marginal 0 there is no band, so a value equal to low passes.
        QTest::newRow("no band: on low passes") << Numeric(-110, std::nullopt, 0) << "V: -110" << Verdict::Pass << "-110" << "≥ -110";
        QTest::newRow("high only") << Numeric(std::nullopt, 0, 2) << "V: -1" << Verdict::Marginal << "-1" << "≤ 0 (marginal 2)";
        QTest::newRow("not in the reply") << band << "nothing" << Verdict::Fail << "" << "-110 … -50 (marginal 5)";
        // The pattern's [0-9.]+ captures "." which is not a number, so the numeric limits fail it
        // while the text is still reported.
        QTest::newRow("limits on a text") << Numeric(-110, -50, 0) << "V: ." << Verdict::Fail << "." << "-110 … -50";

        MeasurementRule rsrp = Numeric(-110, std::nullopt, 5);
        rsrp.pattern = QStringLiteral("\\+CESQ: \\d+,\\d+,\\d+,\\d+,\\d+,(\\d+)");
        rsrp.conversion = Conversion::CesqRsrpDbm;
        // Code 45 gives -141 + 45 = -96, above -105, so it passes; 33 gives -108, inside the band,
        // so it is Marginal; 255 converts to nothing, so the verdict is Fail and the value stays
        // the raw "255".
        QTest::newRow("CESQ rsrp 45 = -96 dBm") << rsrp << "+CESQ: 99,99,255,255,20,45\r\n" << Verdict::Pass << "-96" << "≥ -110 (marginal 5)";
        QTest::newRow("CESQ rsrp 33 = -108 dBm marginal") << rsrp << "+CESQ: 99,99,255,255,20,33" << Verdict::Marginal << "-108" << "≥ -110 (marginal 5)";
        QTest::newRow("CESQ rsrp 255 not known") << rsrp << "+CESQ: 99,99,255,255,255,255" << Verdict::Fail << "255" << "≥ -110 (marginal 5)";

        const auto equals = Text([](MeasurementRule &m) { m.equals = QStringLiteral("LTE"); });
        QTest::newRow("equals") << equals << "V: LTE" << Verdict::Pass << "LTE" << "= LTE";
        QTest::newRow("equals, other") << equals << "V: GSM" << Verdict::Fail << "GSM" << "= LTE";
        const auto equalsNumber = Text([](MeasurementRule &m) { m.equals = QStringLiteral("7"); });
        // Both texts read as numbers, so 7.0 equals 7; the ICCID rows below show that a 20-digit
        // value still differs when only its last digit does.
        QTest::newRow("equals a number written otherwise") << equalsNumber << "V: 7.0" << Verdict::Pass << "7.0" << "= 7";
        const auto iccid = Text([](MeasurementRule &m) { m.equals = QStringLiteral("89860012345678901234"); });
        QTest::newRow("ICCID equals itself") << iccid << "V: 89860012345678901234" << Verdict::Pass << "89860012345678901234" << "= 89860012345678901234";
        QTest::newRow("ICCID one digit off: every digit counts") << iccid << "V: 89860012345678901239" << Verdict::Fail << "89860012345678901239" << "= 89860012345678901234";
        const auto matches = Text([](MeasurementRule &m) { m.matches = QStringLiteral("EC200U.*R03.*"); });
        // matches must cover the whole value, so a match that starts one character in fails.
        QTest::newRow("matches the whole value") << matches << "V: EC200UCNAAR03A01M08" << Verdict::Pass << "EC200UCNAAR03A01M08" << "matches EC200U.*R03.*";
        QTest::newRow("matches only a part: fails") << matches << "V: XEC200UR03" << Verdict::Fail << "XEC200UR03" << "matches EC200U.*R03.*";
        const auto oneOf = Text([](MeasurementRule &m) { m.oneOf = {QStringLiteral("1"), QStringLiteral("5")}; });
        QTest::newRow("one of") << oneOf << "V: 5" << Verdict::Pass << "5" << "one of 1, 5";
        QTest::newRow("none of") << oneOf << "V: 2" << Verdict::Fail << "2" << "one of 1, 5";
        const auto luhn = Text([](MeasurementRule &m) { m.luhn = true; });
        // Only the last digit differs between the two IMEI rows: 8 satisfies the Luhn sum, 9 does
        // not.
        QTest::newRow("IMEI check digit right") << luhn << "V: 490154203237518" << Verdict::Pass << "490154203237518" << "Luhn check digit";
        QTest::newRow("IMEI check digit wrong") << luhn << "V: 490154203237519" << Verdict::Fail << "490154203237519" << "Luhn check digit";
        // A rule with no limits passes whenever the value is found and reports empty limits.
        QTest::newRow("no limits: read is a pass") << Text([](MeasurementRule &) {}) << "V: Quectel" << Verdict::Pass << "Quectel" << "";
    }
    // Besides verdict, value and limits, a diagnosis must be present exactly for a Fail, and the
    // rule's low and high are copied into the result.
    void verdicts()
    {
        QFETCH(MeasurementRule, rule);
        QFETCH(QString, reply);
        QFETCH(Verdict, verdict);
        QFETCH(QString, value);
        QFETCH(QString, limits);
        const MeasurementResult r = Measure(rule, reply);
        QCOMPARE(r.verdict, verdict);
        QCOMPARE(r.value, value);
        QCOMPARE(r.limits, limits);
        QCOMPARE(r.name, rule.name);
        QCOMPARE(r.diagnosis.isEmpty(), verdict != Verdict::Fail);
        QCOMPARE(r.low, rule.low);
        QCOMPARE(r.high, rule.high);
        // A number only for a quantity, never for digits that name something (an ICCID).
        if (r.number)
            QVERIFY(!rule.units.isEmpty() || rule.low || rule.high || rule.conversion != Conversion::None);
        // The plan's own diagnosis replaces the made-up one.
        rule.diagnosis = QStringLiteral("check the antenna");
        QCOMPARE(Measure(rule, reply).diagnosis, verdict == Verdict::Fail ? rule.diagnosis : QString());
    }

    // OK counts only as a line of its own, even as a final line with no line end; ERROR, +CME
    // ERROR, "NOK" inside a line, and an empty reply are not OK.
    void answersOk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("echo and OK") << "AT+QCCID\r\r\n+QCCID: 8986\r\n\r\nOK\r\n" << true;
        QTest::newRow("OK at the end without line end") << "AT\r\r\nOK" << true;
        QTest::newRow("ERROR") << "AT+CCID\r\r\nERROR\r\n" << false;
        QTest::newRow("+CME ERROR") << "AT+CCID\r\r\n+CME ERROR: 58\r\n" << false;
        QTest::newRow("OK inside a line") << "+COPS: 0,0,\"NOK\"\r\n" << false;
        QTest::newRow("silence") << "" << false;
    }
    void answersOk()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QCOMPARE(AnswersOk(text), ok);
    }
};

// No application object is created; Measure, Convert and AnswersOk are called directly.
QTEST_APPLESS_MAIN(PlanJudgingTest)
#include "tst_plan_judging.moc"
