#include "batch/ModuleRun.h"

#include "serial/SerialComm.h"
#include "serial/Speeds.h"
#include "terminal/ByteRendering.h"

#include <utility>

namespace quillon::batch {

using namespace moduletest;

ModuleRun::ModuleRun(SerialComm &comm, Pace pace, QObject *parent, Plan plan)
    : QObject(parent), m_comm(comm), m_pace(pace), m_engine(std::move(plan))
{
    m_poll.setTimerType(Qt::PreciseTimer);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &ModuleRun::Poll);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ModuleRun::WaitOver);
}

bool ModuleRun::SetSpeed(int baud)
{
    return Attempt([&] { m_comm.SetSettings(QStringLiteral("%1,N,8,1").arg(baud)); });
}

void ModuleRun::Start()
{
    if (Running())
        return;
    m_text.Clear();
    Action first = m_engine.Start(SpeedList{QList<int>(kSpeeds.begin(), kSpeeds.end()), kModuleTestSpeedIndex});
    m_listeners.Started();
    m_poll.start();
    Carry(std::move(first));
}

void ModuleRun::Carry(Action action)
{
    for (;;) {
        m_listeners.Announce(action);
        switch (action.kind) {
        case Action::Kind::SelectSpeed:
            action = m_engine.SpeedSet(SetSpeed(action.baud));
            break;
        case Action::Kind::SetPortSpeed:
            // Below the list there is no speed to set.
            action = m_engine.SpeedSet(action.baud > 0 && SetSpeed(action.baud));
            break;
        case Action::Kind::Send:
            Send(action);
            return;
        case Action::Kind::Pause:
            m_wait = Wait::Pause;
            m_timer.start(action.ms);
            return;
        case Action::Kind::End:
            End(action.result);
            return;
        }
    }
}

void ModuleRun::Send(const Action &action)
{
    Poll(); // bytes that came before the command belong to the text it clears
    if (!Running())
        return;
    m_text.Clear();
    m_watcher.Reset();
    m_end = action.end;
    if (m_end == ReplyEnd::Pattern)
        m_endPattern.setPattern(action.endPattern);
    if (!Attempt([&] { m_comm.Output((action.command + action.lineEnd).toLatin1()); })) {
        // A failed write ends the send without a wait, as in the window.
        if (!m_comm.PortOpen()) {
            // A write that finds the device gone closes the port at once; the loss event is still
            // queued, so the reason is read from the code it has already set.
            CutShort(m_comm.CommEvent() == CommEventCode::DeviceLost ? QStringLiteral("device lost")
                                                                      : QStringLiteral("port closed"));
            return;
        }
        m_wait = Wait::Reply;
        WaitOver();
        return;
    }
    m_wait = Wait::Reply;
    m_timer.start(m_pace == Pace::Fixed || action.end == ReplyEnd::FixedWait
                      ? action.timeoutMs
                      : ReplyCeilingMs(int(action.command.size()), action.baud, action.timeoutMs));
}

void ModuleRun::WaitOver()
{
    m_timer.stop();
    const Wait wait = std::exchange(m_wait, Wait::None);
    Poll(); // what arrived by the end of the wait counts, as in the window's last tick
    if (!Running() || wait == Wait::None)
        return;
    Carry(wait == Wait::Reply ? m_engine.Replied(m_text.Text()) : m_engine.PauseOver(m_text.Text()));
}

void ModuleRun::Poll()
{
    if (!Running())
        return;
    QByteArray bytes;
    if (!Attempt([&] { bytes = m_comm.Input(); }) || bytes.isEmpty())
        return;
    m_text.Append(RenderBytes(bytes, false));
    if (m_wait != Wait::Reply || m_pace != Pace::Reply)
        return;
    if ((m_end == ReplyEnd::FinalResult && m_watcher.Feed(bytes)) ||
        (m_end == ReplyEnd::Pattern && m_endPattern.match(m_text.Text()).hasMatch()))
        WaitOver();
}

void ModuleRun::CutShort(const QString &reason)
{
    if (Running())
        Carry(m_engine.CutShort(reason));
}

void ModuleRun::End(const RunResult &result)
{
    m_wait = Wait::None;
    m_timer.stop();
    m_poll.stop();
    if (result.endedAtStep == m_engine.PassStep()) {
        m_text.SetText(m_text.Text() + result.imeiText);
        m_text.SetText(m_text.Text() + kPassedTail);
    }
    m_listeners.Ended(result);
    Q_EMIT Finished();
}

} // namespace quillon::batch
