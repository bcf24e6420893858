#pragma once
// The module test as an engine without input or output of its own. It is told what happened (the
// run started, a command's wait or a pause is over with the receive text as it then stands, a
// speed was set or refused) and answers with what to do next: send a line, pause, select the
// speed entry or set the port's speed, or end with a RunResult. It walks the speed search and
// the plan's steps and judges every check; the caller owns the port, the clock and the widgets.
// The window drives it with its nested waits (gsm/ModuleTest), the batch tester with timers
// (batch/ModuleRun), so both run the same test.

#include "gsm/plan/ModuleTestPlan.h"

#include <vector>

namespace quillon::moduletest {

/// The speed list the search walks, as the port's speed list holds it.
struct SpeedList {
    QList<int> bauds;   ///< bits per second of each entry, in list order
    int startIndex = 0; ///< the entry the search starts at and selects again at its end
};

/// What the driver does next, and the event it reports once that is done.
struct Action {
    enum class Kind {
        Send,         ///< send `command` (CR LF added); then Replied
        Pause,        ///< `pause` for `ms`; then PauseOver
        SelectSpeed,  ///< select speed entry `speedIndex`, which applies its speed; then SpeedSet
        SetPortSpeed, ///< set the port's speed to that of entry `speedIndex`, leaving the list's
                      ///< selection alone; the index may lie below the list. Then SpeedSet
        End,          ///< the run is over: `result`
    };
    Kind kind = Kind::End;
    QString command;
    int step = 0;    ///< Send: kSearchStep for a search attempt, 4..14 for a step
    int attempt = 0; ///< Send of the search: the attempt, from 1
    int baud = 0;    ///< Send: the speed in force; speeds: the entry's, 0 for none in the list
    PauseKind pause = PauseKind::None;
    int ms = 0;
    int speedIndex = 0;
    RunResult result;
    // Send: how the line ends and how its reply is complete (the window's: CR LF, 300 ms).
    QString lineEnd = QStringLiteral("\r\n");
    ReplyEnd end = ReplyEnd::FinalResult;
    QString endPattern;
    int timeoutMs = kReplyWaitMs;
};

/// Each event answers the action given last; an event that action does not wait for changes
/// nothing and gets the same action again.
class Engine {
public:
    explicit Engine(Plan plan = StandardPlan()) : m_plan(std::move(plan)) {}

    /// A new run over `speeds` (N = its number of entries, read here once).
    Action Start(SpeedList speeds);
    /// A Send's wait is over; `receiveText` is all the receive text now holds.
    Action Replied(const QString &receiveText);
    /// A Pause is over; `receiveText` as it stands at its end.
    Action PauseOver(const QString &receiveText);
    /// A SelectSpeed or SetPortSpeed has been carried out: `applied` false when the port
    /// refused the speed (the one in force stays).
    Action SpeedSet(bool applied);

    /// The run cannot go on as the technician meant, but its driver carries on through the
    /// remaining steps: it ends as cut short, with `reason` and the step it was at. The first
    /// reason counts. Also heard after the end, until the next Start (a message box still open).
    void NoteCutShort(const QString &reason);
    /// Ends the run at once as cut short at the step it is at.
    Action CutShort(const QString &reason);

    bool Running() const { return m_state != State::Idle && m_state != State::Ended; }
    /// The step the run is at (kSelectSpeedStep before the first attempt).
    int CurrentStep() const { return m_step; }
    const RunResult &Result() const { return m_result; }
    const Plan &CurrentPlan() const { return m_plan; }
    /// The step a passing run ends at (15 for the built-in plan).
    int PassStep() const { return moduletest::PassStep(m_plan); }
    /// Steps a technician counts: the search, then each of the plan's steps.
    int StepCount() const { return 1 + int(m_plan.steps.size()); }

private:
    enum class State { Idle, Selecting, Attempt, SearchPause, SteppingDown, Reselecting, Command,
                       CommandPause, PassPause, RetryPause, Ended };

    Action Await(State state, Action action);
    Action SendAttempt();
    Action AfterAttempt(const QString &text);
    Action SendStep();
    Action SendCommand(const QString &command);
    bool WantsRetry(const Step &step, const QString &text) const;
    Action JudgeStep(const QString &text);
    Action NextStep(const QString &text);
    Action Fail(int step, const QString &diagnosis);
    Action End();
    int BaudAt(int index) const;

    Plan m_plan;
    SpeedList m_speeds;
    State m_state = State::Idle;
    Action m_pending;
    RunResult m_result;
    int m_step = 0;
    int m_attempt = 0;
    int m_speedIndex = 0;
    int m_baud = 0;
    bool m_answered = false;
    qsizetype m_index = 0; ///< into the plan's steps
    qsizetype m_alternative = 0; ///< into the step's alternatives
    int m_retries = 0;           ///< of the step
    QString m_imeiText;
    QString m_identification;
};

/// A driver's listeners, told of a run from the engine's actions.
class RunListeners {
public:
    void Add(RunListener *listener) { m_listeners.push_back(listener); }
    void Remove(RunListener *listener);
    void Started() const;
    /// What `action` begins: a search command an attempt, a step's command that step. Called
    /// before the driver carries the action out; other actions begin nothing.
    void Announce(const Action &action) const;
    void Ended(const RunResult &result) const;

private:
    std::vector<RunListener *> m_listeners;
};

} // namespace quillon::moduletest
