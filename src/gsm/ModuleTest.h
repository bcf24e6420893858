#pragma once
// The module test in the window: the engine of gsm/plan driven through the window's command
// exchange (SendCommand, Delay, Sleep) and its speed list. The first failed check names the
// problem in a message box; a passing run appends the IMEI and "测试通过" to the receive area.

#include "gsm/plan/ModuleTestEngine.h"
#include "terminal/OperationContext.h"

namespace quillon {

class PortConnection;

class ModuleTest {
public:
    ModuleTest(OperationContext &context, PortConnection &connection);

    /// Runs the test to its end, message box included. Does nothing while the port is closed
    /// or while a run is going (a click inside one of its Delay pauses; README.md says why).
    void ComVersion_Click();

    /// Listeners hear of every run (records, logs); none of them changes what the run does.
    void AddListener(moduletest::RunListener *listener) { m_listeners.Add(listener); }
    void RemoveListener(moduletest::RunListener *listener) { m_listeners.Remove(listener); }

    /// Why a run cannot go on as the technician meant, even though the window goes through its
    /// remaining steps: set by the window when the port closes, the device goes or it closes.
    void NoteCutShort(const QString &reason);
    bool Running() const { return m_running; }

private:
    /// Carries out `action` and returns the engine's answer to its outcome.
    moduletest::Action Carry(const moduletest::Action &action);

    OperationContext &m_context;
    PortConnection &m_connection;
    moduletest::Engine m_engine;
    moduletest::RunListeners m_listeners;
    bool m_running = false;
};

} // namespace quillon
