/*
 * Adapts each watched PortStation into PortView and RunView values for a StationObserver. Each
 * station gets a Port that listens to its runs for attempt and step detail. The station's Changed
 * and RunRecorded signals drive the rest. Every path ends in Publish, which maps the station's
 * state onto the view and hands the observer the view with the port's index.
 */
#include "batch/StationFeed.h"

#include "gsm/plan/ModuleTestPlan.h"

namespace quillon::batch {

// One per watched station, owned by the feed. `index` is its position in m_ports and the number
// the observer is given.
struct StationFeed::Port : moduletest::RunListener {
    StationFeed *feed = nullptr;
    PortStation *station = nullptr;
    int index = 0;
    station::PortView view;

    void RunStarted() override
    {
        // A new run clears the last unit's verdict, IMEI and diagnosis, and counts attempts and
        // steps from zero again.
        view.verdict.clear();
        view.imei.clear();
        view.diagnosis.clear();
        view.state = station::PortView::State::Searching;
        view.attempt = 0;
        view.step = 0;
        feed->Publish(*this);
    }
    void AttemptStarted(int attempt, int baud) override
    {
        view.state = station::PortView::State::Searching;
        view.attempt = attempt;
        view.baud = baud;
        feed->Publish(*this);
    }
    void StepStarted(int step, const QString &command) override
    {
        view.state = station::PortView::State::Testing;
        // Numbered as the console numbers them: the search is step 1.
        const ModuleRun &run = station->Run();
        // Step kSearchEndStep shows as 1, and any step at or past PassStep shows as PassStep -
        // kSearchEndStep.
        view.step = qMin(step, run.PassStep() - 1) - (moduletest::kSearchEndStep - 1);
        view.stepCount = run.StepCount();
        view.command = command;
        feed->Publish(*this);
    }
};

StationFeed::StationFeed(station::StationObserver &observer, QObject *parent) : QObject(parent), m_observer(observer) {}

StationFeed::~StationFeed() = default;

void StationFeed::Watch(PortStation *station)
{
    auto port = std::make_unique<Port>();
    port->feed = this;
    port->station = station;
    port->index = int(m_ports.size());
    port->view.port = station->Port().label;
    port->view.device = station->Device();
    // The Port object itself never moves when its unique_ptr goes into m_ports, so this pointer,
    // held by the listener and both lambdas, stays valid as long as the feed does.
    Port *raw = port.get();
    station->AddRunListener(raw);
    // The feed is the connection context, so these handlers are disconnected when the feed is
    // destroyed.
    connect(station, &PortStation::Changed, this, [this, raw] { Publish(*raw); });
    connect(station, &PortStation::RunRecorded, this, [this, raw](const records::RunRecord &record) {
        station::RunView run;
        run.port = record.portEntry;
        run.device = record.devicePath;
        run.endedAt = record.endedAt;
        run.durationMs = record.durationMs;
        run.outcome = records::OutcomeName(record.outcome);
        run.imei = record.imei;
        run.identification = record.identification;
        run.diagnosis = record.diagnosis;
        // The record is made as the run ends: the run's result is still there to read.
        const moduletest::RunResult &result = raw->station->Run().Result();
        if (!result.plan.name.isEmpty())
            run.plan = (result.plan.name + QLatin1Char(' ') + result.plan.version).trimmed();
        run.measurements = result.measurements;
        // The verdict is kept on the view so it outlasts the run, until a new run or a
        // WaitingModule or WaitingDevice state clears it.
        raw->view.verdict = run.outcome;
        raw->view.imei = record.imei;
        raw->view.diagnosis = record.diagnosis;
        // The observer gets RunEnded before the PortChanged that Publish sends.
        m_observer.RunEnded(run);
        Publish(*raw);
    });
    m_ports.push_back(std::move(port));
    Publish(*raw);
}

void StationFeed::Publish(Port &port)
{
    using State = station::PortView::State;
    station::PortView &view = port.view;
    switch (port.station->CurrentState()) {
    case PortStation::State::Idle: view.state = State::Idle; break;
    case PortStation::State::WaitingDevice: view.state = State::WaitingDevice; break;
    case PortStation::State::WaitingModule: view.state = State::WaitingModule; break;
    case PortStation::State::WaitingGone: view.state = State::WaitingGone; break;
    case PortStation::State::Finished: view.state = State::Finished; break;
    case PortStation::State::Testing:
        // PortStation has a single Testing state. The split into Searching and Testing comes from
        // the listener calls, and the view starts at Searching when it holds neither.
        if (view.state != State::Searching && view.state != State::Testing)
            view.state = State::Searching;
        break;
    }
    // A unit taken away takes its verdict with it.
    if (view.state == State::WaitingModule || view.state == State::WaitingDevice)
        view.verdict.clear();
    // Running means testing with no verdict yet.
    view.running = port.station->CurrentState() == PortStation::State::Testing && view.verdict.isEmpty();
    view.elapsedMs = port.station->ElapsedMs();
    view.passed = port.station->PassedCount();
    view.failed = port.station->FailedCount();
    // The note is shown only while waiting for the device, where it carries the open failure or
    // the device state.
    view.note = view.state == State::WaitingDevice ? port.station->StatusText() : QString();
    m_observer.PortChanged(port.index, view);
}

} // namespace quillon::batch
