#pragma once
// What the station page shows, as plain data: one view per port and one per run that ended.
// The batch tester fills these through StationObserver; the page never sees a port or a record.

#include "gsm/plan/Measurement.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace quillon::station {

struct PortView {
    enum class State { Idle, WaitingDevice, WaitingModule, Searching, Testing, WaitingGone, Finished };
    QString port;    ///< the label, "COM3", a path, "sim"
    QString device;  ///< the device path, or "simulator"
    State state = State::Idle;
    int attempt = 0; ///< Searching: the attempt and its speed
    int baud = 0;
    int step = 0;    ///< Testing: the step shown (1..stepCount) and its command
    int stepCount = 0;
    QString command;
    QString verdict;   ///< "pass", "fail", "cut" while the last run's verdict stands; else empty
    QString imei;      ///< of the last run
    QString diagnosis; ///< of the last run that did not pass
    qint64 elapsedMs = 0; ///< of the run going, or of the last one
    bool running = false; ///< the elapsed time is still counting
    int passed = 0;
    int failed = 0;
    QString note;      ///< a problem worth showing (the device cannot be opened); may be empty
};

struct RunView {
    QString port;
    QString device;
    QDateTime endedAt;
    qint64 durationMs = 0;
    QString outcome;   ///< "pass", "fail", "cut"
    QString imei;
    QString identification;
    QString diagnosis;
    QString plan;      ///< name and version; empty for the built-in plan
    QList<moduletest::MeasurementResult> measurements;
};

/// Told by the batch tester as its stations go. Called on the stations' thread; an
/// implementation must return at once (the runs never wait for it).
class StationObserver {
public:
    virtual ~StationObserver() = default;
    /// `index`: the port's place in the argument order, 0-based.
    virtual void PortChanged(int index, const PortView &view) = 0;
    virtual void RunEnded(const RunView &run) = 0;
};

} // namespace quillon::station
