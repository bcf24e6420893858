#pragma once
// The main window on the real serial backend, cabled through a pseudo-terminal to a running
// quillon-sim (SimProcess) that logs to a file. Header only, for tests that link quillon_app.

#include "settings/PublicMod.h"
#include "app/Quillon.h"
#include "serial/QtSerialComm.h"
#include "connection/PortConnection.h"
#include "support/RecordingMessageSink.h"
#include "support/SimProcess.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

namespace quillon::testing {

using test::SimLogEvent;

class PtyWindow {
public:
    /// Starts quillon-sim with `simArguments` (plus its log file) and builds the window on a
    /// QtSerialComm whose port 1 is the simulator's device. Check Ready() afterwards.
    explicit PtyWindow(const QStringList &simArguments)
    {
        SetIniFilePath(m_dir.filePath(QStringLiteral("quillon.ini")));
        if (!m_sim.Start(QStringLiteral(QUILLON_SIM_PROGRAM), simArguments, m_dir.filePath(QStringLiteral("sim.log"))))
            return;
        const QString device = m_sim.Device();
        comm = std::make_unique<QtSerialComm>(
            [device](int port) { return port == 1 ? device : QStringLiteral("/nonexistent"); });
        window = std::make_unique<Quillon>(*comm, messages);
        window->Form_Load();
    }

    ~PtyWindow()
    {
        window.reset();
        comm.reset();
        m_sim.Stop();
        SetIniFilePath(QString());
    }

    bool Ready() const { return window != nullptr; }

    /// Opens port 1 ("COM 1") at the speed entry given.
    void Open(const QString &speedEntry)
    {
        window->ComboPort->setCurrentIndex(0);
        window->Connection().SelectSpeed(window->ComboSpeed->findText(speedEntry));
        window->ComStartStop->click();
    }

    /// Ends quillon-sim as a user would, so that its log is complete; returns its exit code.
    int StopSim() { return m_sim.Stop(); }

    QByteArray RawLog() const { return m_sim.RawLog(); }
    QList<SimLogEvent> Log() const { return m_sim.Log(); }
    QList<std::pair<int, QString>> CommandLines() const { return m_sim.CommandLines(); }

    RecordingMessageSink messages;
    std::unique_ptr<QtSerialComm> comm;
    std::unique_ptr<Quillon> window;

private:
    QTemporaryDir m_dir;
    test::SimProcess m_sim;
};

} // namespace quillon::testing
