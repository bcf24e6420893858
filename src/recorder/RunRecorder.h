#pragma once
// One run of the module test becomes one record: the recorder listens to the run (add it to the
// runner's listeners) and to the port, and when the run ends hands over a RunRecord with the
// run's result, its transcript (RunTranscript) and the details the system reports of the device
// (devices/DeviceList). The window and the batch tester build nothing themselves: they connect
// Recorded to where their records go (a records::RecordWriter) and to what they show.
//
// A run the runner reports as cut short is recorded with the runner's reason and the step the
// run was at when it was cut. The recorder only listens: a run goes the same with or without it.

#include "devices/DeviceList.h"
#include "gsm/plan/ModuleTestPlan.h"
#include "recorder/RunTranscript.h"
#include "records/RunRecord.h"
#include "serial/PortActivity.h"

#include <QElapsedTimer>
#include <QObject>

namespace quillon {

class RunRecorder : public QObject, public moduletest::RunListener, public PortListener {
    Q_OBJECT
public:
    /// Listens to `port` until destroyed. `devices` gives the device details (it must outlive
    /// the recorder). `portEntry` names the port in the records; empty: "COM n" of the port
    /// as it was opened.
    RunRecorder(PortActivity &port, const DeviceSource &devices, const QString &portEntry = {},
                QObject *parent = nullptr);
    ~RunRecorder() override;

    /// Whether a run is going.
    bool Recording() const { return m_recording; }

    // moduletest::RunListener
    void RunStarted() override;
    void RunEnded(const moduletest::RunResult &result) override;

    // PortListener
    void PortEventOccurred(const PortEvent &event) override;

Q_SIGNALS:
    /// A run has ended (however it ended) and this is its record.
    void Recorded(const quillon::records::RunRecord &record);

private:
    PortActivity &m_port;
    const DeviceSource &m_devices;
    const QString m_portEntry;
    QString m_openedEntry; ///< "COM n" of the latest opening
    QString m_devicePath;  ///< what the latest opening led to
    bool m_recording = false;
    records::RunRecord m_record;
    QElapsedTimer m_clock;
    RunTranscript m_transcript;
};

} // namespace quillon
