#include "gsm/ModuleTest.h"

#include "connection/PortConnection.h"
#include "serial/Speeds.h"

namespace quillon {

using namespace moduletest;

// The batch tester keeps the window's pace from the plan's copy of these.
static_assert(CommandExchange::kReplyWaitMs == moduletest::kReplyWaitMs);
static_assert(PortConnection::kPollIntervalMs == moduletest::kPollMs);

ModuleTest::ModuleTest(OperationContext &context, PortConnection &connection)
    : m_context(context), m_connection(connection)
{
}

void ModuleTest::NoteCutShort(const QString &reason)
{
    if (m_running)
        m_engine.NoteCutShort(reason);
}

Action ModuleTest::Carry(const Action &action)
{
    m_listeners.Announce(action);
    switch (action.kind) {
    case Action::Kind::Send:
        m_context.SendCommand(action.command);
        return m_engine.Replied(m_context.received.Text());
    case Action::Kind::Pause:
        if (action.pause == PauseKind::Sleep)
            m_context.Sleep(action.ms);
        else
            m_context.Delay(action.ms);
        return m_engine.PauseOver(m_context.received.Text());
    case Action::Kind::SelectSpeed:
        // The selection handler applies the speed and the title; its failures are its own.
        m_connection.SelectSpeed(action.speedIndex);
        return m_engine.SpeedSet(true);
    case Action::Kind::SetPortSpeed:
        return m_engine.SpeedSet(m_connection.SetPortSpeedOnly(action.speedIndex));
    case Action::Kind::End:
        break;
    }
    return action;
}

void ModuleTest::ComVersion_Click()
{
    if (!m_context.portIsOpen() || m_running)
        return;
    m_running = true;
    SpeedList speeds{{}, kModuleTestSpeedIndex};
    for (int i = 0; i < m_connection.SpeedEntryCount() && i < kSpeedCount; ++i)
        speeds.bauds.append(kSpeeds[size_t(i)]);
    Action action = m_engine.Start(std::move(speeds));
    m_listeners.Started();
    while (action.kind != Action::Kind::End)
        action = Carry(action);

    const RunResult &result = action.result;
    if (!result.diagnosis.isEmpty())
        m_context.messages.Information(result.diagnosis);
    // Every check passed (a run cut short meanwhile still writes what it read).
    if (result.endedAtStep == kPassStep) {
        m_context.received.SetText(m_context.received.Text() + result.imeiText);
        m_context.received.SetText(m_context.received.Text() + kPassedTail);
    }
    m_running = false;
    // A cut noted while the message box was open counts too.
    m_listeners.Ended(m_engine.Result());
}

} // namespace quillon
