/*
 * Builds one RunRecord per run from the port's events and the runner's start and end. Port events
 * go to the transcript and also keep the latest opened entry and device path. RunStarted begins
 * the record, the clock and the transcript, and RunEnded completes them and emits Recorded. An end
 * with no start before it emits nothing.
 */
#include "recorder/RunRecorder.h"

#include "serial/Speeds.h"

namespace quillon {

using moduletest::RunResult;
using records::Outcome;

namespace {

// The USB details the system reports of `devicePath`; nothing for the simulated module or a
// device the system does not list (a pseudo-terminal).
void FillDevice(records::RunRecord &record, const DeviceSource &devices, const QString &devicePath)
{
    // Nothing is looked up for an empty path or the simulator, so those records keep no USB
    // details.
    if (devicePath.isEmpty() || devicePath == QLatin1String("simulator"))
        return;
    const std::optional<SerialDevice> device = FindDevice(devices.Devices(), devicePath);
    if (!device)
        return;
    // -1 stands for an id the system does not report.
    record.usbVendorId = device->vendorId ? int(*device->vendorId) : -1;
    record.usbProductId = device->productId ? int(*device->productId) : -1;
    record.manufacturer = device->manufacturer;
    record.serialNumber = device->serialNumber;
}

// Anything but Pass or Marginal is recorded as Fail.
records::MeasurementVerdict RecordVerdict(moduletest::Verdict verdict)
{
    switch (verdict) {
    case moduletest::Verdict::Pass: return records::MeasurementVerdict::Pass;
    case moduletest::Verdict::Marginal: return records::MeasurementVerdict::Marginal;
    case moduletest::Verdict::Fail: break;
    }
    return records::MeasurementVerdict::Fail;
}

} // namespace

RunRecorder::RunRecorder(PortActivity &port, const DeviceSource &devices, const QString &portEntry, QObject *parent)
    : QObject(parent), m_port(port), m_devices(devices), m_portEntry(portEntry)
{
    // Registered for the recorder's whole life; the destructor removes it, so the port never calls
    // a destroyed recorder.
    m_port.AddListener(this);
}

RunRecorder::~RunRecorder() { m_port.RemoveListener(this); }

void RunRecorder::RunStarted()
{
    m_recording = true;
    m_record = records::RunRecord::Begin();
    // An Opened event that comes after RunStarted changes m_openedEntry but not this run's record.
    m_record.portEntry = m_portEntry.isEmpty() ? m_openedEntry : m_portEntry;
    m_record.devicePath = m_devicePath;
    // Looked up at the start: a run cut short by the device's loss still names the device.
    FillDevice(m_record, m_devices, m_devicePath);
    m_clock.start();
    m_transcript.Begin();
}

void RunRecorder::RunEnded(const RunResult &result)
{
    // Guards against an end with no start and against a second end of the same run.
    if (!m_recording)
        return;
    m_recording = false;
    // Moved out: the next run starts from a fresh Begin rather than from this record.
    records::RunRecord record = std::move(m_record);
    record.durationMs = m_clock.elapsed();
    record.answeredSpeed = result.answeredBaud;
    record.searchAttempts = result.attempts;
    record.SetImei(result.imei);
    record.identification = result.identification;
    record.planName = result.plan.name;
    record.planVersion = result.plan.version;
    record.planHash = result.plan.hash;
    for (const moduletest::MeasurementResult &m : result.measurements)
        record.measurements.append({m.name, m.value, m.number, m.units, m.low, m.high, m.marginal, m.limits,
                                    RecordVerdict(m.verdict), m.diagnosis});
    // End also flushes the lines the formatter still holds.
    record.transcript = m_transcript.End();
    switch (result.outcome) {
    case RunResult::Outcome::Passed:
        record.Finish(Outcome::Passed, QString(), result.endedAtStep);
        break;
    case RunResult::Outcome::Failed:
        record.Finish(Outcome::Failed, result.diagnosis, result.endedAtStep);
        break;
    case RunResult::Outcome::CutShort:
        // Where the run was when it was cut is what counts, not where its runner stopped.
        record.Finish(Outcome::CutShort, result.cutReason, result.cutAtStep ? result.cutAtStep : result.endedAtStep);
        break;
    }
    Q_EMIT Recorded(record);
}

void RunRecorder::PortEventOccurred(const PortEvent &event)
{
    // Every event goes to the transcript, which ignores those arriving while no run is going.
    m_transcript.Add(event);
    if (event.kind == PortEventKind::Opened) {
        m_openedEntry = PortEntryText(event.port);
        m_devicePath = event.device;
    }
}

} // namespace quillon
