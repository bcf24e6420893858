/*
 * Turns the record enums into short text names and back through small lookup tables, checks an
 * IMEI with its Luhn check digit and words the warning, and fills a record in. Begin gives it a
 * fresh run id, a UTC start time and the host name as bench. SetImei keeps the IMEI, its check and
 * its warning in step. Finish sets the end and works out the duration only when none is set yet.
 */
#include "records/RunRecord.h"

#include <QSysInfo>

namespace quillon::records {

namespace {

constexpr std::pair<Outcome, const char *> kOutcomeNames[] = {
    {Outcome::Passed, "pass"}, {Outcome::Failed, "fail"}, {Outcome::CutShort, "cut"}};

constexpr std::pair<ImeiCheck, const char *> kImeiCheckNames[] = {
    {ImeiCheck::None, "none"},
    {ImeiCheck::Valid, "valid"},
    {ImeiCheck::WrongCheckDigit, "wrong-check-digit"},
    {ImeiCheck::Malformed, "malformed"}};

constexpr std::pair<MeasurementVerdict, const char *> kVerdictNames[] = {
    {MeasurementVerdict::Pass, "pass"}, {MeasurementVerdict::Marginal, "marginal"}, {MeasurementVerdict::Fail, "fail"}};

// A linear search of the table; a value that is not in it gives an empty string.
template <typename Enum, std::size_t N>
QString NameOf(const std::pair<Enum, const char *> (&table)[N], Enum value)
{
    for (const auto &[v, name] : table)
        if (v == value)
            return QString::fromLatin1(name);
    return {};
}

// The match is exact and case-sensitive; when no name matches, `*value` is left untouched and
// false is returned.
template <typename Enum, std::size_t N>
bool ValueOf(const std::pair<Enum, const char *> (&table)[N], const QString &name, Enum *value)
{
    for (const auto &[v, text] : table) {
        if (name == QLatin1String(text)) {
            *value = v;
            return true;
        }
    }
    return false;
}

bool AllDigits(QStringView text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Sum of the Luhn weights where the rightmost digit of `digits` is doubled: the sum a check
// digit appended to `digits` has to complete to a multiple of ten.
int LuhnSum(QStringView digits, bool doubleRightmost)
{
    int sum = 0;
    bool doubled = doubleRightmost;
    // The scan runs from the right and doubles every other digit. For "12" with doubleRightmost, 2
    // becomes 4 and 1 stays 1, so the sum is 5.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits[i].unicode() - u'0';
        if (doubled) {
            d *= 2;
            // Subtracting 9 gives the digit sum of the doubled value: 7 doubles to 14, which
            // becomes 5.
            if (d > 9)
                d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum;
}

} // namespace

QString MeasurementVerdictName(MeasurementVerdict verdict) { return NameOf(kVerdictNames, verdict); }
bool MeasurementVerdictFromName(const QString &name, MeasurementVerdict *verdict)
{
    return ValueOf(kVerdictNames, name, verdict);
}

QString OutcomeName(Outcome outcome) { return NameOf(kOutcomeNames, outcome); }
bool OutcomeFromName(const QString &name, Outcome *outcome)
{
    return ValueOf(kOutcomeNames, name, outcome);
}

QString ImeiCheckName(ImeiCheck check) { return NameOf(kImeiCheckNames, check); }
bool ImeiCheckFromName(const QString &name, ImeiCheck *check)
{
    return ValueOf(kImeiCheckNames, name, check);
}

int LuhnCheckDigit(QStringView digits)
{
    if (digits.isEmpty() || !AllDigits(digits))
        return -1;
    // The outer % 10 turns a sum that is already a multiple of ten into 0, not 10. For "12" the
    // sum is 5, so the check digit is 5, and "125" then sums to 10.
    return (10 - LuhnSum(digits, true) % 10) % 10;
}

bool LuhnValid(QStringView digits)
{
    // A single digit carries no payload to check, so fewer than two digits is never valid.
    if (digits.size() < 2 || !AllDigits(digits))
        return false;
    return LuhnSum(digits, false) % 10 == 0;
}

ImeiCheck CheckImei(QStringView imei)
{
    if (imei.isEmpty())
        return ImeiCheck::None;
    // Only exactly 15 ASCII digits are checked; spaces, letters or any other length count as
    // Malformed.
    if (imei.size() != 15 || !AllDigits(imei))
        return ImeiCheck::Malformed;
    return LuhnValid(imei) ? ImeiCheck::Valid : ImeiCheck::WrongCheckDigit;
}

QString ImeiWarning(QStringView imei, ImeiCheck check)
{
    switch (check) {
    case ImeiCheck::None:
    case ImeiCheck::Valid:
        return {};
    case ImeiCheck::WrongCheckDigit:
        // The expected last digit comes from the first 14 digits, so the message can show what the
        // 15th should be.
        return QStringLiteral("IMEI 校验位错误：%1 的最后一位应为 %2，请核对模块的出厂数据")
            .arg(imei.toString())
            .arg(LuhnCheckDigit(imei.first(14)));
    case ImeiCheck::Malformed:
        return QStringLiteral("IMEI 不是 15 位数字：\"%1\"").arg(imei.toString());
    }
    // This is reached only for a value outside the enum.
    return {};
}

QString LocalBench() { return QSysInfo::machineHostName(); }

RunRecord RunRecord::Begin(const QDateTime &startedAt)
{
    RunRecord record;
    record.runId = QUuid::createUuid();
    record.startedAt = startedAt.toUTC();
    record.bench = LocalBench();
    return record;
}

void RunRecord::SetImei(const QString &read)
{
    imei = read;
    imeiCheck = CheckImei(read);
    warning = ImeiWarning(read, imeiCheck);
}

void RunRecord::Finish(Outcome how, const QString &diagnosisText, int step,
                       const QDateTime &endedAtTime)
{
    outcome = how;
    diagnosis = diagnosisText;
    endStep = step;
    endedAt = endedAtTime.toUTC();
    // A positive duration is kept as it is. For a 10:00:00 start and a 10:00:02.500 end it becomes
    // 2500.
    if (durationMs <= 0 && startedAt.isValid())
        durationMs = startedAt.msecsTo(endedAt);
}

} // namespace quillon::records
