/*
 * Runs the module test on one port, either once or as a station that tests one unit after another.
 * It is driven only by its own single-shot timer, the port's events and the run's listener calls.
 * The constructor picks the serial backend, optionally attaches a session log, and wires a
 * ModuleRun to a RunRecorder and to the station itself. Callers use Open, then Begin, and Stop to
 * end. In watch mode the state goes from WaitingDevice or WaitingModule to Testing, then to
 * WaitingGone, and back to WaitingModule. A device loss returns it to WaitingDevice. A verdict
 * reaches the status line only through ShowVerdict.
 */
#include "batch/PortStation.h"

#include "serial/NetworkSerialComm.h"
#include "serial/QtSerialComm.h"
#include "serial/SimSerialComm.h"
#include "serial/Speeds.h"
#include "sessionlog/SessionLog.h"
#include "sim/GsmModule.h"

#include <QFileInfo>

namespace quillon::batch {

namespace {
// Any reply holding "OK" that arrives after this was sent counts as a module being there.
const QByteArray kProbe = QByteArrayLiteral("AT\r\n");

QString BaudText(int baud) { return QStringLiteral("%1 bps").arg(baud); }
} // namespace

PortStation::PortStation(const PortSpec &port, int portNumber, const StationOptions &options, QObject *parent)
    : QObject(parent), m_spec(port), m_options(options)
{
    if (port.simulator) {
        m_module = std::make_unique<sim::GsmModule>();
        // Options were checked when the argument was read; this cannot fail here.
        sim::ApplyStartOptions(*m_module, port.simOptions);
        m_comm = std::make_unique<SimSerialComm>(m_module.get());
    } else {
        const QString device = port.device;
        // Both real backends get a port-name callback that ignores the number and returns the
        // device text.
        if (IsRemoteTarget(device))
            m_comm = std::make_unique<NetworkSerialComm>([device](int) { return device; });
        else
            m_comm = std::make_unique<QtSerialComm>([device](int) { return device; });
    }
    Attempt([&] { m_comm->SetCommPort(portNumber); });
    // For example, this gives "115200,N,8,1" when the module-test speed is 115200, so Open opens
    // at that speed.
    Attempt([&] { m_comm->SetSettings(QStringLiteral("%1,N,8,1").arg(kSpeeds[size_t(kModuleTestSpeedIndex)])); });
    if (!options.logFolder.isEmpty()) {
        SessionLogOptions logOptions;
        logOptions.folder = options.logFolder;
        logOptions.folderCapBytes = options.logFolderCapBytes;
        logOptions.freeFloorBytes = options.logFreeFloorBytes;
        m_log = std::make_unique<SessionLog>(logOptions);
        connect(m_log.get(), &SessionLog::Problem, this, &PortStation::LogProblem);
        // The log listens to the port's activity; the destructor removes it again.
        m_comm->Activity().AddListener(m_log.get());
    }
    connect(m_comm.get(), &SerialComm::OnComm, this, &PortStation::OnPortEvent);

    // The recorder's Recorded signal is how a finished run reaches the station, which then freezes
    // the clock and passes the record on.
    m_recorder = std::make_unique<RunRecorder>(m_comm->Activity(), m_devices, port.label);
    connect(m_recorder.get(), &RunRecorder::Recorded, this, &PortStation::Recorded);
    // Parented to the station, so Qt deletes it with the station; that is why m_run is a raw
    // pointer.
    m_run = new ModuleRun(*m_comm, options.pace, this, options.plan);
    m_run->AddListener(m_recorder.get());
    m_run->AddListener(this);
    connect(m_run, &ModuleRun::Finished, this, &PortStation::RunFinished);

    m_timer.setSingleShot(true);
    // One timer serves every waiting state. What a timeout does depends on the state at that
    // moment; in Idle, Testing or Finished it does nothing.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_state == State::WaitingDevice)
            CheckDevice();
        else if (m_state == State::WaitingModule || m_state == State::WaitingGone)
            Probe();
    });
}

PortStation::~PortStation()
{
    // The port is closed first, and the log is unhooked so that no activity reaches it while
    // members are destroyed.
    m_comm->SetPortOpen(false);
    if (m_log)
        m_comm->Activity().RemoveListener(m_log.get());
}

void PortStation::FlushLog()
{
    if (m_log)
        m_log->Flush();
}

QString PortStation::Device() const { return m_spec.simulator ? QStringLiteral("simulator") : m_spec.device; }

// A port on another machine is there when its server answers: the open tries it.
bool PortStation::DevicePresent() const
{
    return m_spec.simulator || IsRemoteTarget(m_spec.device) || QFileInfo::exists(m_spec.device);
}

QString PortStation::OpenPort()
{
    try {
        m_comm->SetPortOpen(true);
    } catch (const CommError &e) {
        // For example, "COM3 (/dev/ttyUSB0): reason", or "sim (simulator): reason".
        return QStringLiteral("%1 (%2): %3").arg(m_spec.label, Device(), e.text());
    }
    return QString();
}

QString PortStation::Open()
{
    // An absent device in watch mode is no failure: Begin finds the port closed and waits for the
    // device.
    if (m_options.watch && !DevicePresent())
        return QString();
    return OpenPort();
}

void PortStation::Begin()
{
    if (!m_options.watch) {
        StartRun();
        return;
    }
    // An already open port is probed at once; otherwise the device is checked every deviceCheckMs.
    if (m_comm->PortOpen()) {
        SetState(State::WaitingModule, QStringLiteral("waiting for a module"));
        Probe();
    } else {
        SetState(State::WaitingDevice, QStringLiteral("waiting for the device"));
        m_timer.start(m_options.deviceCheckMs);
    }
}

void PortStation::Stop(const QString &reason)
{
    // A Stop after Finished does nothing, so a second Ctrl-C cannot emit Finished twice.
    if (m_state == State::Finished)
        return;
    m_timer.stop();
    // This is set before the run is cut short so that RunFinished ends the station instead of
    // waiting for the next unit.
    m_stopRequested = true;
    if (m_run->Running()) {
        m_run->CutShort(reason); // RunFinished closes the port and finishes
        return;
    }
    m_comm->SetPortOpen(false);
    // The last status, such as a verdict, stays on the line; "stopped" is used only when there was
    // none.
    SetState(State::Finished, m_status.isEmpty() ? QStringLiteral("stopped") : m_status);
    Q_EMIT Finished();
}

void PortStation::SetState(State state, const QString &note)
{
    m_state = state;
    // Note is emitted only for a new text, so repeating the same note gives one output line.
    // Changed is emitted every time.
    if (!note.isEmpty() && note != m_status) {
        m_status = note;
        Q_EMIT Note(note);
    }
    Q_EMIT Changed();
}

QString PortStation::StatusText() const { return m_status; }

// While testing, the live clock is read; after the run, the value frozen in Recorded is shown.
qint64 PortStation::ElapsedMs() const { return m_state == State::Testing ? m_runClock.elapsed() : m_lastElapsedMs; }

void PortStation::StartRun()
{
    m_timer.stop();
    m_runClock.start();
    // Set without SetState, so Changed is not emitted here; the status line changes only when the
    // run reports an attempt or a step.
    m_state = State::Testing;
    m_run->Start();
}

void PortStation::AttemptStarted(int attempt, int baud)
{
    SetState(State::Testing, QStringLiteral("searching at %1 (attempt %2)").arg(BaudText(baud)).arg(attempt));
}

void PortStation::StepStarted(int step, const QString &command)
{
    // Step kSearchEndStep shows as 1, and any step at or past PassStep shows as PassStep -
    // kSearchEndStep.
    SetState(State::Testing, QStringLiteral("step %1 of %2: %3")
                                 .arg(qMin(step, m_run->PassStep() - 1) - (moduletest::kSearchEndStep - 1))
                                 .arg(m_run->StepCount())
                                 .arg(command));
}

void PortStation::Recorded(const records::RunRecord &record)
{
    // The run's duration is frozen here, as the run ends.
    m_lastElapsedMs = m_runClock.elapsed();
    // The verdict waits for the record's commit: a verdict seen must be a verdict kept.
    m_status = QStringLiteral("keeping the record");
    // Only Changed is emitted: this interim status is no output line of its own.
    Q_EMIT Changed();
    Q_EMIT RunRecorded(record);
}

void PortStation::ShowVerdict(const records::RunRecord &record, bool kept)
{
    QString status;
    // Both a failed run and a cut-short run add to m_failed.
    switch (record.outcome) {
    case records::Outcome::Passed:
        ++m_passed;
        status = QStringLiteral("PASS IMEI %1").arg(record.imei);
        if (!record.warning.isEmpty())
            status += QStringLiteral(" (%1)").arg(record.warning);
        break;
    case records::Outcome::Failed:
        ++m_failed;
        status = QStringLiteral("FAIL %1").arg(record.diagnosis);
        break;
    case records::Outcome::CutShort:
        ++m_failed;
        status = QStringLiteral("CUT SHORT %1").arg(record.diagnosis);
        break;
    }
    // A record that is not kept still shows its verdict, but marked, so it is not taken as saved.
    if (!kept)
        status += QStringLiteral(" [RECORD NOT KEPT YET]");
    m_status = status;
    Q_EMIT Note(status);
    Q_EMIT Changed();
}

void PortStation::RunFinished()
{
    // Without watch, or after Stop, the station ends here; otherwise it goes on to wait.
    if (!m_options.watch || m_stopRequested) {
        m_comm->SetPortOpen(false);
        SetState(State::Finished);
        Q_EMIT Finished();
        return;
    }
    // A port that closed during the run goes back to device checks.
    if (!m_comm->PortOpen()) {
        SetState(State::WaitingDevice);
        m_timer.start(m_options.deviceCheckMs);
        return;
    }
    // The verdict stays on the line while the unit is still seated.
    SetState(State::WaitingGone);
    // The gone clock starts now. With m_probeSent false, the first Probe cannot count a leftover
    // reply as an answer.
    m_lastAnswer.start();
    m_probeSent = false;
    Probe();
}

void PortStation::CheckDevice()
{
    // Only a device that opens moves on. A failing open is shown once per distinct failure text
    // and retried at the next check.
    if (DevicePresent()) {
        const QString failure = OpenPort();
        if (failure.isEmpty()) {
            // A device that has just appeared is a new unit: tested once it has settled.
            SetState(State::WaitingDevice, QStringLiteral("device present"));
            // The run starts only if the state and the open port are unchanged after kSettleMs, so
            // a Stop or a device loss in between cancels it.
            QTimer::singleShot(kSettleMs, this, [this] {
                if (m_state == State::WaitingDevice && m_comm->PortOpen())
                    StartRun();
            });
            return;
        }
        if (failure != m_lastOpenFailure) {
            m_lastOpenFailure = failure;
            SetState(State::WaitingDevice, failure);
        }
    }
    m_timer.start(m_options.deviceCheckMs);
}

void PortStation::Probe()
{
    QByteArray reply;
    Attempt([&] { reply = m_comm->Input(); });
    m_probeReply += reply;
    // Bounds the buffer: past 4096 bytes only the last 64 are kept, so an "OK" at the very end
    // still counts.
    if (m_probeReply.size() > 4096)
        m_probeReply = m_probeReply.right(64);
    // m_probeReply holds only what arrived since the last probe went out, because it is cleared
    // just before each send.
    const bool answered = m_probeSent && m_probeReply.contains("OK");
    if (!m_comm->PortOpen())
        return; // the loss event moves the station on
    if (m_state == State::WaitingModule && answered) {
        m_probeReply.clear();
        m_probeSent = false;
        StartRun();
        return;
    }
    if (m_state == State::WaitingGone) {
        if (answered) {
            m_lastAnswer.start();
        } else if (m_lastAnswer.elapsed() >= m_options.goneAfterMs) {
            SetState(State::WaitingModule, QStringLiteral("unit gone; waiting for a module"));
            m_lastAnswer.start();
        }
    }
    m_probeReply.clear();
    // If Output fails, m_probeSent stays false, and no reply counts until a probe has gone out.
    m_probeSent = Attempt([&] { m_comm->Output(kProbe); });
    m_timer.start(m_options.probeIntervalMs);
}

void PortStation::OnPortEvent()
{
    // Every other event code is ignored.
    if (m_comm->CommEvent() != CommEventCode::DeviceLost)
        return;
    if (m_run->Running()) {
        // RunFinished then decides where the station goes.
        m_run->CutShort(QStringLiteral("device lost"));
        return;
    }
    // A loss while WaitingDevice, Idle or Finished changes nothing.
    if (m_state == State::WaitingModule || m_state == State::WaitingGone) {
        SetState(State::WaitingDevice, QStringLiteral("device gone; waiting for the device"));
        m_timer.start(m_options.deviceCheckMs);
    }
}

} // namespace quillon::batch
