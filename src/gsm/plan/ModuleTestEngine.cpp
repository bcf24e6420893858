/*
 * Implements the module test as a state machine. Each event method checks the state stored by the
 * last Await, uses the receive text or speed outcome, and returns the next Action. Await also
 * keeps that action as m_pending, so an event outside its state just repeats it. A run selects the
 * start speed, steps down the speed list with search attempts, reselects, then walks the plan's
 * steps with their alternatives, pauses, retries, checks and measurements until NextStep passes or
 * Fail ends it. RunListeners turns the same actions into listener calls.
 */
#include "gsm/plan/ModuleTestEngine.h"

#include "gsm/plan/PlanJudging.h"

#include <QRegularExpression>

#include <algorithm>

namespace quillon::moduletest {

namespace {

Action SendAction(const QString &command, int step, int attempt, int baud)
{
    Action a;
    a.kind = Action::Kind::Send;
    a.command = command;
    a.step = step;
    a.attempt = attempt;
    a.baud = baud;
    return a;
}

Action PauseAction(PauseKind pause, int ms)
{
    Action a;
    a.kind = Action::Kind::Pause;
    a.pause = pause;
    a.ms = ms;
    return a;
}

Action SpeedAction(Action::Kind kind, int index, int baud)
{
    Action a;
    a.kind = kind;
    a.speedIndex = index;
    a.baud = baud;
    return a;
}

} // namespace

int Engine::BaudAt(int index) const
{
    // Out-of-range indices, including the negative ones the downward walk reaches, give 0, which
    // SpeedSet reads as no speed in the list.
    return index >= 0 && index < m_speeds.bauds.size() ? m_speeds.bauds.at(index) : 0;
}

// Every answer passes through here, so m_pending always equals the action returned last.
Action Engine::Await(State state, Action action)
{
    m_state = state;
    m_pending = std::move(action);
    return m_pending;
}

Action Engine::Start(SpeedList speeds)
{
    m_speeds = std::move(speeds);
    if (!m_plan.search.speeds.isEmpty()) {
        // The plan's speeds in the order tried, as a list walked downwards from its last entry;
        // attempts past them stay at the last speed, like the window's below its list.
        m_speeds.bauds.clear();
        // E.g. plan speeds {115200, 9600} with attempts 4 become {9600, 115200, 115200, 115200}
        // with start index 1. The walk tries 115200 then 9600, and attempts 3 and 4 stay at 9600.
        // The appended entries are never selected; they only raise the attempt count.
        for (qsizetype i = m_plan.search.speeds.size() - 1; i >= 0; --i)
            m_speeds.bauds.append(m_plan.search.speeds.at(i));
        m_speeds.startIndex = int(m_speeds.bauds.size()) - 1;
        while (m_speeds.bauds.size() < m_plan.search.attempts)
            m_speeds.bauds.append(m_plan.search.speeds.first());
    }
    // One Engine serves repeated runs, so everything the last run left is reset here.
    m_result = RunResult();
    m_step = kSelectSpeedStep;
    m_attempt = 0;
    m_speedIndex = m_speeds.startIndex;
    m_baud = BaudAt(m_speedIndex);
    m_answered = false;
    m_index = 0;
    m_alternative = 0;
    m_retries = 0;
    m_imeiText.clear();
    m_identification.clear();
    m_result.plan = m_plan.identity;
    return Await(State::Selecting, SpeedAction(Action::Kind::SelectSpeed, m_speedIndex, m_baud));
}

Action Engine::SendAttempt()
{
    // Attempts carry the search's own line end and timeout, not a step's.
    Action a = SendAction(m_plan.search.command, kSearchStep, m_attempt, m_baud);
    a.lineEnd = m_plan.search.lineEnd;
    a.timeoutMs = m_plan.search.timeoutMs;
    return Await(State::Attempt, std::move(a));
}

Action Engine::SpeedSet(bool applied)
{
    switch (m_state) {
    case State::Selecting:
        // The first selection's outcome is not used: attempt 1 goes at the start entry's baud set
        // in Start.
        m_step = kSearchStep;
        m_attempt = 1;
        return SendAttempt();
    case State::SteppingDown:
        // Below the list there is no speed: the one in force stays for the last attempts.
        if (applied && BaudAt(m_speedIndex) > 0)
            m_baud = BaudAt(m_speedIndex);
        // N attempts in all, N being the list size after Start. E.g. 5 entries and start index 2
        // give attempts at entries 2, 1 and 0, then two more at entry 0's speed.
        if (++m_attempt <= m_speeds.bauds.size())
            return SendAttempt();
        // Reached only when no attempt answered, since an answer leaves through AfterAttempt.
        m_result.attempts = int(m_speeds.bauds.size());
        return Await(State::Reselecting, SpeedAction(Action::Kind::SelectSpeed, m_speeds.startIndex,
                                                     BaudAt(m_speeds.startIndex)));
    case State::Reselecting:
        // For a plan that stays at the answering speed, AfterAttempt put that baud into the
        // pending action.
        m_baud = m_pending.baud;
        if (!m_answered)
            return Fail(kSearchEndStep, kNoAnswer);
        return SendStep();
    default:
        return m_pending;
    }
}

Action Engine::Replied(const QString &receiveText)
{
    if (m_state == State::Attempt) {
        if (m_plan.search.pauseMs <= 0)
            return AfterAttempt(receiveText);
        return Await(State::SearchPause, PauseAction(PauseKind::Delay, m_plan.search.pauseMs));
    }
    if (m_state == State::Command) {
        const Step &step = m_plan.steps.at(m_index);
        // Alternatives: the first that answers OK is the step's command.
        if (m_alternative + 1 < step.alternatives.size() && !AnswersOk(receiveText)) {
            ++m_alternative;
            return SendCommand(step.alternatives.at(m_alternative));
        }
        if (step.pause == PauseKind::None || step.pauseMs <= 0)
            return JudgeStep(receiveText);
        return Await(State::CommandPause, PauseAction(step.pause, step.pauseMs));
    }
    // Any other state leaves the event unanswered and repeats the pending action.
    return m_pending;
}

Action Engine::PauseOver(const QString &receiveText)
{
    switch (m_state) {
    case State::SearchPause:
        return AfterAttempt(receiveText);
    case State::CommandPause:
        return JudgeStep(receiveText);
    case State::PassPause:
        return NextStep(receiveText);
    // A retry starts again from the first alternative; the retry count is kept.
    case State::RetryPause: {
        const Step &step = m_plan.steps.at(m_index);
        m_alternative = 0;
        return SendCommand(step.alternatives.isEmpty() ? step.command : step.alternatives.first());
    }
    default:
        return m_pending;
    }
}

Action Engine::AfterAttempt(const QString &text)
{
    // A substring search over the whole receive text passed in.
    if (text.contains(m_plan.search.answer)) {
        m_answered = true;
        m_result.attempts = m_attempt;
        m_result.answeredBaud = m_baud;
        // After "AT&F" the module detects the speed again, so the window goes back to its first;
        // a plan may stay at the speed that answered.
        const int index = m_plan.search.backToFirst || BaudAt(m_speedIndex) <= 0 ? m_speeds.startIndex : m_speedIndex;
        Action select = SpeedAction(Action::Kind::SelectSpeed, index, BaudAt(index));
        if (!m_plan.search.backToFirst)
            select.baud = m_baud;
        return Await(State::Reselecting, std::move(select));
    }
    // Going below 0 is allowed; SpeedSet keeps the speed in force for such indices.
    --m_speedIndex;
    return Await(State::SteppingDown, SpeedAction(Action::Kind::SetPortSpeed, m_speedIndex, BaudAt(m_speedIndex)));
}

Action Engine::SendStep()
{
    // A plan without steps passes right after the search.
    if (m_index >= m_plan.steps.size())
        return NextStep(QString());
    const Step &step = m_plan.steps.at(m_index);
    m_step = step.number;
    m_alternative = 0;
    m_retries = 0;
    return SendCommand(step.alternatives.isEmpty() ? step.command : step.alternatives.first());
}

Action Engine::SendCommand(const QString &command)
{
    const Step &step = m_plan.steps.at(m_index);
    Action a = SendAction(command, step.number, 0, m_baud);
    a.lineEnd = step.lineEnd;
    a.end = step.end;
    a.endPattern = step.endPattern;
    a.timeoutMs = step.timeoutMs;
    return Await(State::Command, std::move(a));
}

bool Engine::WantsRetry(const Step &step, const QString &text) const
{
    // Bounds retries per step; m_retries is reset only in SendStep.
    if (m_retries >= step.retry.count)
        return false;
    // `until` is tested first: a reply that misses it retries whatever `whilePattern` says.
    if (!step.retry.until.isEmpty() && !QRegularExpression(step.retry.until).match(text).hasMatch())
        return true;
    if (!step.retry.whilePattern.isEmpty() && QRegularExpression(step.retry.whilePattern).match(text).hasMatch())
        return true;
    // With neither pattern given, a retry is wanted while some check fails, i.e. while JudgeChecks
    // returns a diagnosis.
    return step.retry.until.isEmpty() && step.retry.whilePattern.isEmpty() && JudgeChecks(step.checks, text);
}

Action Engine::JudgeStep(const QString &text)
{
    const Step &step = m_plan.steps.at(m_index);
    // Retrying comes before any verdict, so a step fails only once retries are used up or no
    // longer wanted.
    if (WantsRetry(step, text)) {
        ++m_retries;
        return Await(State::RetryPause, PauseAction(PauseKind::Delay, step.retry.intervalMs));
    }
    // With alternatives, the step's own diagnosis, that none answered OK, comes ahead of the
    // checks.
    if (!step.alternatives.isEmpty() && !step.diagnosis.isEmpty() && !AnswersOk(text))
        return Fail(step.number, step.diagnosis);
    if (const auto diagnosis = JudgeChecks(step.checks, text))
        return Fail(step.number, *diagnosis);
    const QString answered = step.alternatives.isEmpty() ? step.command : step.alternatives.at(m_alternative);
    std::optional<QString> failed;
    // Every applicable rule is recorded even after one fails; only the first failure's diagnosis
    // ends the step.
    for (const MeasurementRule &rule : step.measurements) {
        // Rules bound to a different alternative are skipped.
        if (!rule.command.isEmpty() && rule.command != answered)
            continue;
        m_result.measurements.append(Measure(rule, text));
        if (!failed && m_result.measurements.last().verdict == Verdict::Fail)
            failed = m_result.measurements.last().diagnosis;
    }
    if (failed)
        return Fail(step.number, *failed);
    if (!step.imeiPattern.isEmpty()) {
        const QRegularExpressionMatch imei = QRegularExpression(step.imeiPattern).match(text);
        // A pattern that does not match clears the IMEI text an earlier step set.
        m_imeiText = imei.hasMatch() ? kImeiPrefix + imei.captured(1) : QString();
    }
    if (step.identification)
        m_identification = IdentificationFrom(text, answered);
    if (step.pauseAfterPassMs > 0)
        return Await(State::PassPause, PauseAction(PauseKind::Delay, step.pauseAfterPassMs));
    return NextStep(text);
}

Action Engine::NextStep(const QString &)
{
    if (++m_index < m_plan.steps.size())
        return SendStep();
    m_result.identification = m_identification;
    m_result.imeiText = m_imeiText;
    // Strips the prefix; an empty IMEI text gives an empty IMEI.
    m_result.imei = m_imeiText.mid(kImeiPrefix.size());
    m_result.outcome = RunResult::Outcome::Passed;
    // 15 for the eleven built-in steps.
    m_result.endedAtStep = PassStep();
    m_step = m_result.endedAtStep;
    return End();
}

Action Engine::Fail(int step, const QString &diagnosis)
{
    m_result.outcome = RunResult::Outcome::Failed;
    m_result.endedAtStep = step;
    m_result.diagnosis = diagnosis;
    m_step = step;
    return End();
}

Action Engine::End()
{
    // A cut noted earlier turns a pass or a failure into CutShort, keeping the diagnosis or pass
    // data already stored.
    if (!m_result.cutReason.isEmpty())
        m_result.outcome = RunResult::Outcome::CutShort;
    Action a;
    a.kind = Action::Kind::End;
    a.result = m_result;
    return Await(State::Ended, std::move(a));
}

void Engine::NoteCutShort(const QString &reason)
{
    // Before Start there is no run to cut; only the first reason is kept.
    if (m_state == State::Idle || !m_result.cutReason.isEmpty())
        return;
    m_result.cutReason = reason;
    m_result.cutAtStep = m_step;
    // The End action already returned holds the old result, so the pending copy is refreshed for
    // an event that asks again.
    if (m_state == State::Ended) {
        m_result.outcome = RunResult::Outcome::CutShort;
        m_pending.result = m_result;
    }
}

Action Engine::CutShort(const QString &reason)
{
    if (!Running())
        return m_pending;
    if (m_result.cutReason.isEmpty()) {
        m_result.cutReason = reason;
        m_result.cutAtStep = m_step;
    }
    // Unlike NoteCutShort, this ends the run now, at the step it is at.
    m_result.endedAtStep = m_step;
    return End();
}

void RunListeners::Remove(RunListener *listener)
{
    // Erase-remove drops every occurrence of `listener`.
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void RunListeners::Started() const
{
    for (RunListener *listener : m_listeners)
        listener->RunStarted();
}

void RunListeners::Announce(const Action &action) const
{
    if (action.kind != Action::Kind::Send)
        return;
    for (RunListener *listener : m_listeners) {
        // The search command counts as an attempt, any other Send as a step.
        if (action.step == kSearchStep)
            listener->AttemptStarted(action.attempt, action.baud);
        else
            listener->StepStarted(action.step, action.command);
    }
}

void RunListeners::Ended(const RunResult &result) const
{
    for (RunListener *listener : m_listeners)
        listener->RunEnded(result);
}

} // namespace quillon::moduletest
