/*
 * Builds the built-in plan and the text checks the engine judges replies by, plus helpers that map
 * step numbers to displayed ordinals and cut the IMEI and identification out of a receive text.
 * StandardPlan is built once on first use. Each built-in step gets its checks from ChecksOf, so
 * JudgeChecks gives the same verdicts for built-in and file plans.
 */
#include "gsm/plan/ModuleTestPlan.h"

namespace quillon::moduletest {

namespace {
const QString kImeiCommand = QStringLiteral("ATD*#06#");
} // namespace

int DisplayOrdinal(int step)
{
    // Steps 1 to 3 all count as the search. E.g. step 4 gives 4 - 2 = 2 and step 14 gives 12; the
    // pass step 15 is clamped to 14, which also gives 12.
    if (step <= kSearchEndStep)
        return 1;
    return qMin(step, kPassStep - 1) - (kSearchEndStep - 1);
}

namespace {
Step BuiltIn(int number, const QString &command, PauseKind pause, int pauseMs, Check check, int pauseAfterPassMs)
{
    Step step;
    step.number = number;
    step.command = command;
    step.pause = pause;
    step.pauseMs = pauseMs;
    step.check = check;
    step.pauseAfterPassMs = pauseAfterPassMs;
    // Filling `checks` from `check` here lets the engine read `checks` alone.
    step.checks = ChecksOf(check);
    return step;
}
} // namespace

const Plan &StandardPlan()
{
    // A function-local static, so it is initialized once, thread-safe since C++11, and shared by
    // reference afterwards.
    static const Plan plan = [] {
        Plan p;
        p.search.command = kSearchCommand;
        p.search.pauseMs = kSearchPauseMs;
        p.search.answer = kSearchAnswer;
        p.steps = {
            BuiltIn(4, QStringLiteral("AT^SBC=0^SBC?"), PauseKind::None, 0, Check::None, 0),
            BuiltIn(5, QStringLiteral("AT^SNFD"), PauseKind::None, 0, Check::None, 0),
            BuiltIn(6, QStringLiteral("AT&D0X4^SNFS=4^SSYNC=1+CRC=0+CLIP=0+IPR=0"), PauseKind::Delay, 50, Check::None, 0),
            BuiltIn(7, QStringLiteral("AT+CCLK?"), PauseKind::Delay, 10, Check::None, 0),
            BuiltIn(8, QStringLiteral("AT+CPIN?"), PauseKind::Delay, 100, Check::SimReady, 1),
            BuiltIn(9, QStringLiteral("AT+CREG?"), PauseKind::None, 0, Check::Registration, 0),
            BuiltIn(10, QStringLiteral("AT+CNMI=2,1"), PauseKind::None, 0, Check::None, 0),
            BuiltIn(11, kImeiCommand, PauseKind::None, 0, Check::Imei, 0),
            BuiltIn(12, QStringLiteral("AT+CMGF=0"), PauseKind::Sleep, 50, Check::None, 0),
            BuiltIn(13, QStringLiteral("AT&W"), PauseKind::Sleep, 50, Check::None, 0),
            BuiltIn(14, QStringLiteral("ATI"), PauseKind::None, 0, Check::None, 0),
        };
        // The IMEI is the 15 characters after the echo and its line ends; the identification
        // is the ATI reply.
        p.steps[7].imeiPattern = QStringLiteral("ATD\\*#06#[\\r\\n]*([\\s\\S]{0,15})");
        // Index 10 is step 14, the ATI command.
        p.steps[10].identification = true;
        return p;
    }();
    return plan;
}

QList<TextCheck> ChecksOf(Check check)
{
    const auto contains = [](const QString &text, const QString &diagnosis, const QString &unless = {}) {
        return TextCheck{TextCheck::Kind::Contains, text, unless, diagnosis};
    };
    const auto absent = [](const QString &text, const QString &diagnosis, const QString &unless = {}) {
        return TextCheck{TextCheck::Kind::NotContains, text, unless, diagnosis};
    };
    switch (check) {
    case Check::None:
        return {};
    case Check::SimReady:
        // A PIN request and silence are the same to the test: it never enters a PIN.
        return {absent(QStringLiteral("ERROR"), kSimError, QStringLiteral("+CPIN: READY")),
                contains(QStringLiteral("+CPIN: READY"), kNoTimelyReply)};
    case Check::Registration:
        // Tested in this order: with two statuses in one reply the first listed here wins.
        return {absent(QStringLiteral("+CREG: 0,2"), kRegistering), absent(QStringLiteral("+CREG: 0,3"), kSuspended),
                absent(QStringLiteral("+CREG: 0,0"), kRegistering)};
    case Check::Imei:
        return {contains(kImeiCommand, kImeiError)};
    }
    return {};
}

std::optional<QString> JudgeChecks(const QList<TextCheck> &checks, const QString &text)
{
    for (const TextCheck &check : checks) {
        // A check whose `unless` text appears is skipped. E.g. a reply holding both "ERROR" and
        // "+CPIN: READY" passes the SIM check.
        if (!check.unless.isEmpty() && text.contains(check.unless))
            continue;
        // A Contains check fails when its text is missing, a NotContains check when it is present;
        // the first failure's diagnosis is returned.
        if (text.contains(check.text) != (check.kind == TextCheck::Kind::Contains))
            return check.diagnosis;
    }
    return std::nullopt;
}

std::optional<QString> Judge(Check check, const QString &text)
{
    return JudgeChecks(ChecksOf(check), text);
}

QString ImeiTextFrom(const QString &text)
{
    const qsizetype p = text.indexOf(kImeiCommand);
    if (p < 0)
        return QString();
    // The cut lands on the IMEI's first digit whatever line ends the module puts after the echo.
    qsizetype start = p + kImeiCommand.size();
    while (start < text.size() && (text.at(start) == QLatin1Char('\r') || text.at(start) == QLatin1Char('\n')))
        ++start;
    // mid clips at the end of the text, so a short text gives fewer than 15 characters.
    return kImeiPrefix + text.mid(start, kImeiLength);
}

QString IdentificationFrom(const QString &text) { return IdentificationFrom(text, QStringLiteral("ATI")); }

QString IdentificationFrom(const QString &text, const QString &command)
{
    // The first echo of `command` is used.
    const qsizetype echo = text.indexOf(command);
    if (echo < 0)
        return QString();
    QString reply = text.mid(echo + command.size());
    // Only the last "OK" is cut, so an "OK" inside the reply lines before it stays.
    const qsizetype ok = reply.lastIndexOf(QStringLiteral("OK"));
    if (ok >= 0)
        reply.truncate(ok);
    // CR LF first, then a lone CR, so each line break becomes one LF before trimming.
    reply.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    reply.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return reply.trimmed();
}

} // namespace quillon::moduletest
