/*
 * Turns a step's reply into a judged measurement. Measure takes the first capture group of the
 * rule's pattern and, when the rule names a conversion, maps the code through Convert. It then
 * checks limits, equality, the whole-value pattern, the allowed values and the Luhn digit in that
 * order, and the first failing check gives the diagnosis. LimitsText gives the readable form of
 * the same limits, and Measure reuses it in its messages. One name table serves both
 * ConversionName and ConversionFromName, so reading and writing a plan share one spelling.
 */
#include "gsm/plan/PlanJudging.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace quillon::moduletest {

namespace {

// Every Conversion but None has one entry, and both lookups walk it in order; a conversion left
// out here has no name and cannot be read back from a plan.
const std::array<std::pair<Conversion, const char *>, 5> kConversionNames = {{
    {Conversion::CsqRssiDbm, "csq_rssi_dbm"},
    {Conversion::CesqRxlevDbm, "cesq_rxlev_dbm"},
    {Conversion::CesqRsrpDbm, "cesq_rsrp_dbm"},
    {Conversion::CesqRsrqDb, "cesq_rsrq_db"},
    {Conversion::Tenths, "tenths"},
}};

// Ten significant digits keep converted values short: -113 + 2 * 15 shows as "-83", and a sum such
// as 0.1 + 0.2 shows as "0.3".
QString Number(double value) { return QString::number(value, 'g', 10); }

// The text as a number when a double holds it exactly enough to compare: at most 15 significant
// digits. A longer digit string (an ICCID's 19 or 20) is an identifier, told apart by every digit.
std::optional<double> ExactNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    // Counts significant digits only: sign and point are skipped, leading zeros do not count, and
    // every digit after the first nonzero one does. For "0.0012300" that is 1, 2, 3, 0, 0, so 5.
    // The exponent is not counted, so "1e300" counts 1.
    int digits = 0;
    bool leading = true;
    for (const QChar c : text) {
        if (c == QLatin1Char('e') || c == QLatin1Char('E'))
            break;
        if (!c.isDigit())
            continue;
        leading = leading && c == QLatin1Char('0');
        digits += !leading;
    }
    // A double holds 15 significant decimal digits exactly, so up to there comparing as numbers
    // cannot mistake two different texts for equal.
    return digits <= 15 ? std::optional<double>(value) : std::nullopt;
}

} // namespace

QString ConversionName(Conversion conversion)
{
    for (const auto &[c, name] : kConversionNames)
        if (c == conversion)
            return QString::fromLatin1(name);
    return QString();
}

std::optional<Conversion> ConversionFromName(const QString &name)
{
    for (const auto &[c, n] : kConversionNames)
        if (name == QLatin1String(n))
            return c;
    return std::nullopt;
}

std::optional<double> Convert(Conversion conversion, double code)
{
    // Only whole codes from 0 to `high` convert. A fraction, a negative code or a code above the
    // range gives nothing, so a CSQ of 99 is refused rather than read as a level.
    const auto inRange = [code](int high) { return code >= 0 && code <= high && code == int(code); };
    switch (conversion) {
    case Conversion::None:
        return code;
    // Code 15 gives -113 + 30 = -83 dBm.
    case Conversion::CsqRssiDbm:
        // 0 is -113 dBm or less, 31 is -51 dBm or more.
        return inRange(31) ? std::optional<double>(-113 + 2 * code) : std::nullopt;
    case Conversion::CesqRxlevDbm:
        // n stands for -111 + n ≤ rxlev < -110 + n: its lower edge (0: below -110 dBm).
        return inRange(63) ? std::optional<double>(-111 + code) : std::nullopt;
    case Conversion::CesqRsrpDbm:
        // n stands for -141 + n ≤ rsrp < -140 + n (0: below -140 dBm, 97: -44 dBm or more).
        return inRange(97) ? std::optional<double>(-141 + code) : std::nullopt;
    // Code 20 gives -20 + 10 = -10 dB, and code 21 gives -9.5.
    case Conversion::CesqRsrqDb:
        // n stands for -20 + n/2 ≤ rsrq < -19.5 + n/2 (0: below -19.5 dB, 34: -3 dB or more).
        return inRange(34) ? std::optional<double>(-20 + code / 2) : std::nullopt;
    // Tenths has no range: any number converts, so 235 gives 23.5 and -5 gives -0.5.
    case Conversion::Tenths:
        return code / 10;
    }
    // Reached only for a value outside the enum's cases.
    return std::nullopt;
}

// The digits are walked from the right, and every second one (i odd) is doubled, with 9 taken off
// when the result goes above 9. For "79927398713" the sum is 70, so it is valid. Fewer than two
// characters, or any character outside 0–9, fails.
bool LuhnValid(const QString &value)
{
    if (value.size() < 2)
        return false;
    int sum = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(value.size() - 1 - i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        int d = c.unicode() - '0';
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    return sum % 10 == 0;
}

// At most one range part is made, and it always comes first. The marginal band is therefore
// appended to parts.last() while that range part is still the only entry.
QString LimitsText(const MeasurementRule &rule)
{
    QStringList parts;
    if (rule.low && rule.high)
        parts << QStringLiteral("%1 … %2").arg(Number(*rule.low), Number(*rule.high));
    else if (rule.low)
        parts << QStringLiteral("≥ %1").arg(Number(*rule.low));
    else if (rule.high)
        parts << QStringLiteral("≤ %1").arg(Number(*rule.high));
    if ((rule.low || rule.high) && rule.marginal > 0)
        parts.last() += QStringLiteral(" (marginal %1)").arg(Number(rule.marginal));
    if (rule.equals)
        parts << QStringLiteral("= %1").arg(*rule.equals);
    if (!rule.matches.isEmpty())
        parts << QStringLiteral("matches %1").arg(rule.matches);
    if (!rule.oneOf.isEmpty())
        parts << QStringLiteral("one of %1").arg(rule.oneOf.join(QStringLiteral(", ")));
    if (rule.luhn)
        parts << QStringLiteral("Luhn check digit");
    return parts.join(QStringLiteral("; "));
}

// The rule's limits are copied into the result before any check, so a failed result still carries
// them and its limits text.
MeasurementResult Measure(const MeasurementRule &rule, const QString &reply)
{
    MeasurementResult r;
    r.name = rule.name;
    r.units = rule.units;
    r.low = rule.low;
    r.high = rule.high;
    r.marginal = rule.marginal;
    r.limits = LimitsText(rule);
    // The plan's own diagnosis, when given, replaces the built message. A rule with an empty
    // diagnosis reports "<name>: <why>".
    const auto fail = [&](const QString &why) {
        r.verdict = Verdict::Fail;
        r.diagnosis = rule.diagnosis.isEmpty() ? QStringLiteral("%1: %2").arg(rule.name, why) : rule.diagnosis;
        return r;
    };

    const QRegularExpressionMatch match = QRegularExpression(rule.pattern).match(reply);
    if (!match.hasMatch())
        return fail(QStringLiteral("not in the reply"));
    // Only group 1 is read. A pattern without a first group yields empty text, and empty text is
    // not a number.
    const QString raw = match.captured(1).trimmed();
    r.value = raw;
    bool numeric = false;
    const double code = raw.toDouble(&numeric);
    // With a conversion, r.value becomes the converted number's text. The equals, pattern and
    // one-of checks below then compare it, so a CSQ reply of "15" is judged as "-83".
    if (rule.conversion != Conversion::None) {
        if (!numeric)
            return fail(QStringLiteral("\"%1\" is not a number").arg(raw));
        const std::optional<double> value = Convert(rule.conversion, code);
        if (!value)
            return fail(QStringLiteral("not known (%1)").arg(raw));
        r.number = *value;
        r.value = Number(*value);
    } else if (numeric && (!rule.units.isEmpty() || rule.low || rule.high)) {
        // A number only where the plan makes it a quantity: an ICCID, an IMEI or a status code
        // reads as digits, and as a double it would lose its last ones.
        r.number = code;
    }
    const QString shown = r.units.isEmpty() ? r.value : r.value + QLatin1Char(' ') + r.units;

    // Limits need a number. Without a conversion, a numeric reply got one above only because the
    // rule has limits or units.
    if (rule.low || rule.high) {
        if (!r.number)
            return fail(QStringLiteral("\"%1\" is not a number").arg(raw));
        const double v = *r.number;
        if ((rule.low && v < *rule.low) || (rule.high && v > *rule.high))
            return fail(QStringLiteral("%1 outside %2").arg(shown, r.limits));
    }
    // Texts that are equal always pass. Otherwise they are compared as numbers, but only when both
    // sides have at most 15 significant digits, so "1" equals "1.0" while a 20-digit ICCID must
    // match character for character.
    if (rule.equals) {
        const std::optional<double> wanted = ExactNumber(*rule.equals);
        const std::optional<double> got = r.number ? r.number : ExactNumber(r.value);
        const bool equal = r.value == *rule.equals || (wanted && got && *got == *wanted);
        if (!equal)
            return fail(QStringLiteral("%1, not %2").arg(shown, *rule.equals));
    }
    // Anchored: the whole value must match, not just a part of it.
    if (!rule.matches.isEmpty() &&
        !QRegularExpression(QRegularExpression::anchoredPattern(rule.matches)).match(r.value).hasMatch())
        return fail(QStringLiteral("%1 does not match %2").arg(shown, rule.matches));
    if (!rule.oneOf.isEmpty() && !rule.oneOf.contains(r.value))
        return fail(QStringLiteral("%1, not one of %2").arg(shown, rule.oneOf.join(QStringLiteral(", "))));
    if (rule.luhn && !LuhnValid(r.value))
        return fail(QStringLiteral("%1: wrong check digit").arg(r.value));

    // Marginal is reached only by a value that passed its limits but lies within the band of one
    // of them. With low -110 and marginal 5, -107 is below -105, so it is Marginal.
    r.verdict = Verdict::Pass;
    if (rule.marginal > 0 && r.number) {
        const double v = *r.number;
        if ((rule.low && v < *rule.low + rule.marginal) || (rule.high && v > *rule.high - rule.marginal))
            r.verdict = Verdict::Marginal;
    }
    return r;
}

// OK counts only as a whole line. It must come at the start of the text or after CR or LF, and
// then only whitespace may follow before a line end or the text's end. "\r\nOK\r\n" answers; "NOK"
// and "OKAY" do not. The expression is built once for all calls.
bool AnswersOk(const QString &text)
{
    static const QRegularExpression ok(QStringLiteral("(?:^|[\\r\\n])OK\\s*(?:[\\r\\n]|$)"));
    return ok.match(text).hasMatch();
}

} // namespace quillon::moduletest
