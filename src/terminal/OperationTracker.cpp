#include "terminal/OperationTracker.h"

namespace quillon {

void OperationTracker::WhenIdle(QObject *context, std::function<void()> then)
{
    m_waiting.push_back(Waiting{context != nullptr, context, std::move(then)});
    if (!Running())
        RunWaiting();
}

void OperationTracker::End()
{
    if (--m_depth > 0)
        return;
    RunWaiting();
    if (!Running())
        Q_EMIT Idle();
}

void OperationTracker::RunWaiting()
{
    // One at a time from the front: a handler may show a box, and an operation started inside
    // it ends (and drains the rest) before this loop looks again.
    while (!Running() && !m_waiting.empty()) {
        Waiting next = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        if (!next.hasContext || next.context)
            next.then();
    }
}

} // namespace quillon
