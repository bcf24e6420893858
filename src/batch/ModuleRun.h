#pragma once
// One module test run on an open port: the engine of gsm/plan driven asynchronously, with the
// same receive text the window judges (rendered and cut as the window's). Nothing blocks: every
// wait is a timer, so any number of runs share one thread and a port that hangs delays only
// itself.
//
// Paces: Fixed waits each command's timeout in full (the window's 300 ms in the built-in plan).
// Reply ends a command as soon as its reply is complete: its final result code (ReplyEnd.h) or
// the step's expression, waiting at most the timeout, or the wire time when that is longer (low
// speeds); a step that ends by a fixed wait waits it in both. The pauses and retries of the plan
// are kept in both.

#include "gsm/plan/ModuleTestEngine.h"
#include "terminal/ReceiveText.h"
#include "batch/ReplyEnd.h"

#include <QObject>
#include <QRegularExpression>
#include <QTimer>

namespace quillon {
class SerialComm;
}

namespace quillon::batch {

enum class Pace { Fixed, Reply };

class ModuleRun : public QObject {
    Q_OBJECT
public:
    ModuleRun(SerialComm &comm, Pace pace, QObject *parent = nullptr,
              moduletest::Plan plan = moduletest::StandardPlan());

    /// Told of attempts, steps and the end, in order; none of them changes the run.
    void AddListener(moduletest::RunListener *listener) { m_listeners.Add(listener); }

    /// Starts a run on the open port (it sets the port's speed itself). Does nothing while a run
    /// is going.
    void Start();
    /// Ends the running run at once as cut short with `reason`; nothing more is sent.
    void CutShort(const QString &reason);
    bool Running() const { return m_engine.Running(); }
    const moduletest::RunResult &Result() const { return m_engine.Result(); }
    /// The step the run is at (moduletest::kSearchStep during the search), 15 once passed.
    int CurrentStep() const { return m_engine.CurrentStep(); }
    /// The plan's count of steps ("step k of N") and its pass step.
    int StepCount() const { return m_engine.StepCount(); }
    int PassStep() const { return m_engine.PassStep(); }
    const moduletest::Plan &CurrentPlan() const { return m_engine.CurrentPlan(); }
    const ReceiveText &Received() const { return m_text; }

Q_SIGNALS:
    void Finished();

private:
    enum class Wait { None, Reply, Pause };

    /// Carries out `action` and those that follow at once, up to the next wait or the end.
    void Carry(moduletest::Action action);
    void Send(const moduletest::Action &action);
    void WaitOver();
    void Poll();
    void End(const moduletest::RunResult &result);
    bool SetSpeed(int baud);

    SerialComm &m_comm;
    const Pace m_pace;
    moduletest::Engine m_engine;
    moduletest::RunListeners m_listeners;
    QTimer m_poll;
    QTimer m_timer; ///< the command's wait or the pause
    Wait m_wait = Wait::None;
    ReceiveText m_text;
    FinalResultWatcher m_watcher;
    moduletest::ReplyEnd m_end = moduletest::ReplyEnd::FinalResult;
    QRegularExpression m_endPattern;
};

} // namespace quillon::batch
