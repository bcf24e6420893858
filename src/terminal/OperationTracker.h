#pragma once
// When an operation runs. An operation is one click handler of the window (the module test, a
// quick command, the SIM PIN check, a short-message button, the port button) from its click to
// its end: its 300 ms waits, its Delay pauses, its blocking sleeps and its message boxes are
// all inside it. Another button's handler started inside a Delay pause is an operation inside
// the operation; the window is idle only once the outermost one has ended. A typed command in
// the command area is not an operation: it has no wait of its own.
//
// Whatever must not happen inside an operation (a box nobody asked for, a reopen of a returning
// device, a record written behind the run's back) asks Running() or waits with WhenIdle().

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

namespace quillon {

class OperationTracker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Whether an operation has begun and not yet ended.
    bool Running() const { return m_depth > 0; }

    /// Marks an operation for its lifetime; the end comes however the scope is left.
    class Scope {
    public:
        explicit Scope(OperationTracker &tracker) : m_tracker(tracker) { ++m_tracker.m_depth; }
        ~Scope() { m_tracker.End(); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        OperationTracker &m_tracker;
    };

    /// Runs `handler` as one operation.
    template <typename Handler> void Run(Handler &&handler)
    {
        Scope scope(*this);
        std::forward<Handler>(handler)();
    }

    /// A click handler that runs `handler` as one operation, for connecting to a button.
    template <typename Handler> auto AsOperation(Handler handler)
    {
        return [this, handler = std::move(handler)]() mutable { Run(handler); };
    }

    /// Runs `then` now when no operation runs; otherwise once the last running operation has
    /// ended, in the order of the calls. Dropped if `context` is destroyed before (nullptr: no
    /// context). A `then` that starts an operation holds back the ones queued after it.
    void WhenIdle(QObject *context, std::function<void()> then);

Q_SIGNALS:
    /// The last running operation has ended (after the handlers waiting in WhenIdle have run or
    /// an operation started by one of them holds them back).
    void Idle();

private:
    struct Waiting {
        bool hasContext;
        QPointer<QObject> context;
        std::function<void()> then;
    };

    void End();
    void RunWaiting();

    int m_depth = 0;
    std::vector<Waiting> m_waiting;
};

} // namespace quillon
