// How long a bundled plan takes to load and check, as quillon-batch does before any port is
// touched: the file read and decoded, then the whole reader (toml++'s parse, every key and
// value checked, every regular expression compiled). Beside it, in the same run, the baseline
// of toml++'s parse alone on the same text, so the share of the checks shows. Median and worst
// of many loads per plan. Then the lte plan against quillon-sim --model lte on a pseudo-terminal
// at 115200 bps under the reply pace: its run time beside its floor (the module's reply delay per
// command, every byte on the wire, the plan's pauses and retry intervals), and six ports at once
// against one. Prints the figures; asserts nothing.
//
// --plans DIR     the plan folder (default: the source tree's plans/)
// --no-runs       the loading figures only
// --results FILE  where to write the figures
// QUILLON_BENCH_SCALE below 1 makes fewer loads.

#include "Results.h"

#include "Probes.h"

#include "batch/ModuleRun.h"
#include "batch/ReplyEnd.h"
#include "gsm/plan/PlanFile.h"
#include "serial/QtSerialComm.h"
#include "sim/GsmModule.h"
#include "support/SimProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>

#include <toml++/toml.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace quillon;
using namespace quillon::bench;

namespace {

struct Figures {
    double medianMs = 0;
    double worstMs = 0;
};

template <typename F>
Figures Time(int runs, F &&f)
{
    std::vector<double> ms;
    ms.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        f();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// Counts what a run sends and receives, and its commands, for the floor.
class LineCounter : public PortListener {
public:
    void PortEventOccurred(const PortEvent &event) override
    {
        if (event.kind == PortEventKind::Sent) {
            sent += event.bytes.size();
            ++commands;
        } else if (event.kind == PortEventKind::Received) {
            received += event.bytes.size();
        }
    }
    qint64 sent = 0;
    qint64 received = 0;
    int commands = 0;
};

class PauseCounter : public moduletest::RunListener {
public:
    void StepStarted(int, const QString &) override { ++steps; }
    int steps = 0;
};

struct Port {
    std::unique_ptr<test::SimProcess> sim;
    std::unique_ptr<QtSerialComm> comm;
    std::unique_ptr<batch::ModuleRun> run;
    LineCounter line;
    PauseCounter pauses;
};

std::unique_ptr<Port> MakePort(const moduletest::Plan &plan)
{
    auto port = std::make_unique<Port>();
    port->sim = std::make_unique<test::SimProcess>();
    if (!port->sim->Start(QStringLiteral(QUILLON_SIM_PROGRAM),
                          {QStringLiteral("--model"), QStringLiteral("lte"), QStringLiteral("--log"), QStringLiteral("/dev/null")}))
        qFatal("quillon-sim did not start");
    const QString device = port->sim->Device();
    port->comm = std::make_unique<QtSerialComm>([device](int) { return device; });
    port->comm->SetSettings(QStringLiteral("115200,N,8,1"));
    port->comm->SetPortOpen(true);
    port->comm->Activity().AddListener(&port->line);
    port->run = std::make_unique<batch::ModuleRun>(*port->comm, batch::Pace::Reply, nullptr, plan);
    port->run->AddListener(&port->pauses);
    return port;
}

double RunAll(const std::vector<std::unique_ptr<Port>> &ports)
{
    int running = int(ports.size());
    QEventLoop loop;
    std::vector<QMetaObject::Connection> connections;
    for (const auto &p : ports)
        connections.push_back(QObject::connect(p->run.get(), &batch::ModuleRun::Finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        }));
    QElapsedTimer clock;
    clock.start();
    for (const auto &p : ports)
        p->run->Start();
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    for (const auto &c : connections)
        QObject::disconnect(c);
    RunFor(50);
    return seconds;
}

void LteRuns(const QString &folder, Results &results)
{
    QFile file(QDir(folder).filePath(QStringLiteral("lte.toml")));
    file.open(QIODevice::ReadOnly);
    const auto plan = moduletest::ReadPlan(QString::fromUtf8(file.readAll()), file.fileName()).plan;
    if (!plan) {
        PrintLine(QStringLiteral("  lte.toml refused"));
        return;
    }
    PrintHeading(QStringLiteral("lte plan, quillon-sim --model lte on a pseudo-terminal, 115200 bps, reply pace"));
    std::vector<std::unique_ptr<Port>> one;
    one.push_back(MakePort(*plan));
    std::vector<double> times;
    for (int i = 0; i < 5; ++i)
        times.push_back(RunAll(one));
    const Port &p = *one[0];
    const moduletest::RunResult &r = p.run->Result();
    if (r.outcome != moduletest::RunResult::Outcome::Passed)
        PrintLine(QStringLiteral("  (the run did not pass: %1)").arg(r.diagnosis));
    const int runs = int(times.size());
    const int commands = p.line.commands / runs;
    const double wire = (batch::WireMs(p.line.sent / runs, 115200) + batch::WireMs(p.line.received / runs, 115200)) / 1000.0;
    const double delays = commands * sim::GsmModule::kDefaultReplyDelayMs / 1000.0;
    // The plan's waits a passing unit meets: the search's pause once; no retry (registered and
    // attached at once); no step pauses in lte.
    const double pauses = plan->search.pauseMs / 1000.0;
    const double floor = delays + wire + pauses;
    PrintFigure(QStringLiteral("run, median of %1").arg(runs), Median(times), QStringLiteral("s"),
                QStringLiteral("min %1 max %2").arg(*std::min_element(times.begin(), times.end()), 0, 'f', 3)
                    .arg(*std::max_element(times.begin(), times.end()), 0, 'f', 3));
    PrintFigure(QStringLiteral("floor: %1 reply delays of 5 ms + wire + search pause").arg(commands), floor, QStringLiteral("s"),
                QStringLiteral("wire %1 s for %2 + %3 bytes; pause %4 s").arg(wire, 0, 'f', 3)
                    .arg(p.line.sent / runs).arg(p.line.received / runs).arg(pauses, 0, 'f', 3));
    PrintFigure(QStringLiteral("run / floor"), Median(times) / floor, QStringLiteral("x"));
    PrintLine(QStringLiteral("  retries a unit may meet: registration every 2 s for 60 s, attach every 2 s for 30 s; none here"));
    results.Set(QStringLiteral("lte_run_s"), Median(times));
    results.Set(QStringLiteral("lte_floor_s"), floor);

    PrintHeading(QStringLiteral("lte plan, six ports at once against one (three rounds each)"));
    std::vector<std::unique_ptr<Port>> six;
    for (int i = 0; i < 6; ++i)
        six.push_back(MakePort(*plan));
    std::vector<double> oneTimes, sixTimes;
    for (int round = 0; round < 3; ++round) {
        oneTimes.push_back(RunAll(one));
        sixTimes.push_back(RunAll(six));
    }
    int passed = 0;
    for (const auto &port : six)
        passed += port->run->Result().outcome == moduletest::RunResult::Outcome::Passed;
    PrintFigure(QStringLiteral("one port"), Median(oneTimes), QStringLiteral("s"));
    PrintFigure(QStringLiteral("six ports (%1 of 6 passed)").arg(passed), Median(sixTimes), QStringLiteral("s"));
    PrintFigure(QStringLiteral("six / one"), Median(sixTimes) / Median(oneTimes), QStringLiteral("x"), QStringLiteral("goal ≤ 1.15"));
    results.Set(QStringLiteral("lte_six_over_one"), Median(sixTimes) / Median(oneTimes));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const char *name, const QString &fallback) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    const QString folder = option("--plans", QStringLiteral(QUILLON_PLANS_DIR));
    const double scale = qEnvironmentVariableIsSet("QUILLON_BENCH_SCALE") ? qgetenv("QUILLON_BENCH_SCALE").toDouble() : 1.0;
    const int runs = std::max(20, int(500 * scale));

    Results results;
    PrintHeading(QStringLiteral("Plans: load and check (%1 loads each, goal < 10 ms)").arg(runs));
    double worstOfAll = 0;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.toml")}, QDir::Files, QDir::Name)) {
        const QString path = QDir(folder).filePath(name);
        QString text;
        bool ok = false;
        const Figures load = Time(runs, [&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            QStringDecoder utf8(QStringConverter::Utf8);
            text = utf8(file.readAll());
            ok = moduletest::ReadPlan(text, path).plan.has_value();
        });
        const QByteArray bytes = text.toUtf8();
        const Figures parse = Time(runs, [&] {
            const toml::parse_result parsed = toml::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
            (void)parsed;
        });
        const QString key = name.chopped(5);
        PrintFigure(QStringLiteral("%1 (%2 bytes%3): load and check, median").arg(key).arg(bytes.size()).arg(ok ? "" : ", REFUSED"),
                    load.medianMs, QStringLiteral("ms"));
        PrintFigure(QStringLiteral("%1: load and check, worst").arg(key), load.worstMs, QStringLiteral("ms"));
        PrintFigure(QStringLiteral("%1: baseline, toml++ parse alone, median").arg(key), parse.medianMs, QStringLiteral("ms"));
        results.Set(key + QStringLiteral(".load_median_ms"), load.medianMs);
        results.Set(key + QStringLiteral(".load_worst_ms"), load.worstMs);
        results.Set(key + QStringLiteral(".parse_median_ms"), parse.medianMs);
        worstOfAll = std::max(worstOfAll, load.worstMs);
    }
    PrintFigure(QStringLiteral("worst load of any plan"), worstOfAll, QStringLiteral("ms"),
                worstOfAll < 10 ? QStringLiteral("goal < 10 ms met") : QStringLiteral("goal < 10 ms missed"));
    results.Set(QStringLiteral("worst_load_ms"), worstOfAll);
    if (!args.contains(QStringLiteral("--no-runs")))
        LteRuns(folder, results);
    const QString resultsPath = option("--results", QString());
    if (!resultsPath.isEmpty() && !results.Save(resultsPath))
        return 1;
    return 0;
}
