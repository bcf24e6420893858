#include "gsm/plan/PlanJudging.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace quillon::moduletest {

namespace {

const std::array<std::pair<Conversion, const char *>, 5> kConversionNames = {{
    {Conversion::CsqRssiDbm, "csq_rssi_dbm"},
    {Conversion::CesqRxlevDbm, "cesq_rxlev_dbm"},
    {Conversion::CesqRsrpDbm, "cesq_rsrp_dbm"},
    {Conversion::CesqRsrqDb, "cesq_rsrq_db"},
    {Conversion::Tenths, "tenths"},
}};

QString Number(double value) { return QString::number(value, 'g', 10); }

// The text as a number when a double holds it exactly enough to compare: at most 15 significant
// digits. A longer digit string (an ICCID's 19 or 20) is an identifier, told apart by every digit.
std::optional<double> ExactNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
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
    const auto inRange = [code](int high) { return code >= 0 && code <= high && code == int(code); };
    switch (conversion) {
    case Conversion::None:
        return code;
    case Conversion::CsqRssiDbm:
        // 0 is -113 dBm or less, 31 is -51 dBm or more.
        return inRange(31) ? std::optional<double>(-113 + 2 * code) : std::nullopt;
    case Conversion::CesqRxlevDbm:
        // n stands for -111 + n ≤ rxlev < -110 + n: its lower edge (0: below -110 dBm).
        return inRange(63) ? std::optional<double>(-111 + code) : std::nullopt;
    case Conversion::CesqRsrpDbm:
        // n stands for -141 + n ≤ rsrp < -140 + n (0: below -140 dBm, 97: -44 dBm or more).
        return inRange(97) ? std::optional<double>(-141 + code) : std::nullopt;
    case Conversion::CesqRsrqDb:
        // n stands for -20 + n/2 ≤ rsrq < -19.5 + n/2 (0: below -19.5 dB, 34: -3 dB or more).
        return inRange(34) ? std::optional<double>(-20 + code / 2) : std::nullopt;
    case Conversion::Tenths:
        return code / 10;
    }
    return std::nullopt;
}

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

QString LimitsText(const MeasurementSpec &spec)
{
    QStringList parts;
    if (spec.low && spec.high)
        parts << QStringLiteral("%1 … %2").arg(Number(*spec.low), Number(*spec.high));
    else if (spec.low)
        parts << QStringLiteral("≥ %1").arg(Number(*spec.low));
    else if (spec.high)
        parts << QStringLiteral("≤ %1").arg(Number(*spec.high));
    if ((spec.low || spec.high) && spec.marginal > 0)
        parts.last() += QStringLiteral(" (marginal %1)").arg(Number(spec.marginal));
    if (spec.equals)
        parts << QStringLiteral("= %1").arg(*spec.equals);
    if (!spec.matches.isEmpty())
        parts << QStringLiteral("matches %1").arg(spec.matches);
    if (!spec.oneOf.isEmpty())
        parts << QStringLiteral("one of %1").arg(spec.oneOf.join(QStringLiteral(", ")));
    if (spec.luhn)
        parts << QStringLiteral("Luhn check digit");
    return parts.join(QStringLiteral("; "));
}

MeasurementResult Measure(const MeasurementSpec &spec, const QString &reply)
{
    MeasurementResult r;
    r.name = spec.name;
    r.units = spec.units;
    r.low = spec.low;
    r.high = spec.high;
    r.marginal = spec.marginal;
    r.limits = LimitsText(spec);
    const auto fail = [&](const QString &why) {
        r.verdict = Verdict::Fail;
        r.diagnosis = spec.diagnosis.isEmpty() ? QStringLiteral("%1: %2").arg(spec.name, why) : spec.diagnosis;
        return r;
    };

    const QRegularExpressionMatch match = QRegularExpression(spec.pattern).match(reply);
    if (!match.hasMatch())
        return fail(QStringLiteral("not in the reply"));
    const QString raw = match.captured(1).trimmed();
    r.value = raw;
    bool numeric = false;
    const double code = raw.toDouble(&numeric);
    if (spec.conversion != Conversion::None) {
        if (!numeric)
            return fail(QStringLiteral("\"%1\" is not a number").arg(raw));
        const std::optional<double> value = Convert(spec.conversion, code);
        if (!value)
            return fail(QStringLiteral("not known (%1)").arg(raw));
        r.number = *value;
        r.value = Number(*value);
    } else if (numeric && (!spec.units.isEmpty() || spec.low || spec.high)) {
        // A number only where the plan makes it a quantity: an ICCID, an IMEI or a status code
        // reads as digits, and as a double it would lose its last ones.
        r.number = code;
    }
    const QString shown = r.units.isEmpty() ? r.value : r.value + QLatin1Char(' ') + r.units;

    if (spec.low || spec.high) {
        if (!r.number)
            return fail(QStringLiteral("\"%1\" is not a number").arg(raw));
        const double v = *r.number;
        if ((spec.low && v < *spec.low) || (spec.high && v > *spec.high))
            return fail(QStringLiteral("%1 outside %2").arg(shown, r.limits));
    }
    if (spec.equals) {
        const std::optional<double> wanted = ExactNumber(*spec.equals);
        const std::optional<double> got = r.number ? r.number : ExactNumber(r.value);
        const bool equal = r.value == *spec.equals || (wanted && got && *got == *wanted);
        if (!equal)
            return fail(QStringLiteral("%1, not %2").arg(shown, *spec.equals));
    }
    if (!spec.matches.isEmpty() &&
        !QRegularExpression(QRegularExpression::anchoredPattern(spec.matches)).match(r.value).hasMatch())
        return fail(QStringLiteral("%1 does not match %2").arg(shown, spec.matches));
    if (!spec.oneOf.isEmpty() && !spec.oneOf.contains(r.value))
        return fail(QStringLiteral("%1, not one of %2").arg(shown, spec.oneOf.join(QStringLiteral(", "))));
    if (spec.luhn && !LuhnValid(r.value))
        return fail(QStringLiteral("%1: wrong check digit").arg(r.value));

    r.verdict = Verdict::Pass;
    if (spec.marginal > 0 && r.number) {
        const double v = *r.number;
        if ((spec.low && v < *spec.low + spec.marginal) || (spec.high && v > *spec.high - spec.marginal))
            r.verdict = Verdict::Marginal;
    }
    return r;
}

bool AnswersOk(const QString &text)
{
    static const QRegularExpression ok(QStringLiteral("(?:^|[\\r\\n])OK\\s*(?:[\\r\\n]|$)"));
    return ok.match(text).hasMatch();
}

} // namespace quillon::moduletest
