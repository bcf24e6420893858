#pragma once
// One port of the fixture: its serial component (the real backend for a device, the simulated
// port with an in-process module for "sim"), its session log, and the module test runs made on
// it: once, or in station mode one unit after another. Each station runs on timers of its own;
// nothing it does waits for another port.
//
// Station mode (watch): a unit is there when the device appears (absent → present: tested
// after kSettleMs) or when a plain "AT" probe at 115200 bps is answered; after its run the
// station waits until it is gone (the device vanishes, or no probe is answered for
// goneAfterMs) before it looks for the next one.

#include "batch/ModuleRun.h"
#include "batch/PortArgument.h"
#include "devices/DeviceList.h"
#include "recorder/RunRecorder.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

namespace quillon {
class SerialComm;
class SessionLog;
namespace sim {
class GsmModule;
}
} // namespace quillon

namespace quillon::batch {

struct StationOptions {
    Pace pace = Pace::Reply;
    bool watch = false;
    int probeIntervalMs = 1000;
    int goneAfterMs = 3000;
    int deviceCheckMs = 500;
    QString logFolder; ///< session logs go here; empty: none
    moduletest::Plan plan = moduletest::StandardPlan(); ///< what every run on the port follows
    qint64 logFolderCapBytes = 0; ///< the folder's limits, as SessionLogOptions has them
    qint64 logFreeFloorBytes = 0;
};

class PortStation : public QObject, public moduletest::RunListener {
    Q_OBJECT
public:
    enum class State { Idle, WaitingDevice, WaitingModule, Testing, WaitingGone, Finished };
    static constexpr int kSettleMs = 500;

    /// `portNumber`: the number the port's events and its session log files carry (COM<n>).
    PortStation(const PortSpec &port, int portNumber, const StationOptions &options, QObject *parent = nullptr);
    ~PortStation() override;

    /// Opens the port at 115200 bps. Returns why it cannot be opened (naming port, device and
    /// reason), or an empty text. In station mode an absent device is not a failure: it is
    /// waited for.
    QString Open();
    /// Starts: one run, or station mode.
    void Begin();
    /// Ends everything now (Ctrl-C): a run going is cut short with `reason` and recorded; the
    /// port closes and Finished follows.
    void Stop(const QString &reason);

    const PortSpec &Port() const { return m_spec; }
    /// The device path, or "simulator".
    QString Device() const;
    State CurrentState() const { return m_state; }
    /// One line for the table: waiting, searching at N bps, step k of 12, keeping the record,
    /// PASS + IMEI, FAIL + diagnosis.
    QString StatusText() const;
    /// Shows the verdict of `record` (counted, on the status line, as a Note), once it is kept:
    /// `kept` false marks it as not kept yet (in memory only). The state is left as it is.
    void ShowVerdict(const records::RunRecord &record, bool kept);
    /// Of the latest run; 0 before the first.
    qint64 ElapsedMs() const;
    int PassedCount() const { return m_passed; }
    int FailedCount() const { return m_failed; }
    SerialComm &Comm() { return *m_comm; }
    /// Waits until the session log has written what it was given (its problems then follow as
    /// posted events to this station).
    void FlushLog();
    /// The simulated module of a "sim" port, else null.
    sim::GsmModule *SimModule() const { return m_module.get(); }
    /// One more listener to every run on this port (the station page).
    void AddRunListener(moduletest::RunListener *listener) { m_run->AddListener(listener); }
    /// The run on this port (its plan's step count), for the station page.
    const ModuleRun &Run() const { return *m_run; }

Q_SIGNALS:
    /// The status line changed.
    void Changed();
    /// Something worth one plain output line happened.
    void Note(const QString &text);
    /// A run ended as `record`; its verdict is shown once it is kept (ShowVerdict).
    void RunRecorded(const quillon::records::RunRecord &record);
    /// The session log could not be written or paused (its text, as the window shows it).
    void LogProblem(const QString &text);
    void Finished();

private:
    // RunListener
    void AttemptStarted(int attempt, int baud) override;
    void StepStarted(int step, const QString &command) override;

    void Recorded(const records::RunRecord &record);

    void SetState(State state, const QString &note = {});
    void StartRun();
    void RunFinished();
    void CheckDevice();
    void Probe();
    void OnPortEvent();
    bool DevicePresent() const;
    QString OpenPort();

    const PortSpec m_spec;
    const StationOptions m_options;
    std::unique_ptr<sim::GsmModule> m_module;
    std::unique_ptr<SerialComm> m_comm;
    std::unique_ptr<SessionLog> m_log;
    SystemDevices m_devices;
    std::unique_ptr<RunRecorder> m_recorder;
    ModuleRun *m_run = nullptr;
    State m_state = State::Idle;
    QTimer m_timer;
    QElapsedTimer m_runClock;
    qint64 m_lastElapsedMs = 0;
    QElapsedTimer m_lastAnswer;
    QByteArray m_probeReply;
    bool m_probeSent = false;
    bool m_stopRequested = false;
    QString m_status;
    QString m_lastOpenFailure;
    int m_passed = 0;
    int m_failed = 0;
};

} // namespace quillon::batch
