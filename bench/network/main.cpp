// Network ports measured beside a local port in the same run. ser2net (started here on
// 127.0.0.1 with a ser2net.yaml of its own) serves pseudo-terminals:
// - a flood of every byte value (IAC 0xFF included, about one byte in 256) from a feeder process
//   through ser2net into the port, drained every 5 ms as the window drains it, every byte checked
//   in order; beside the same flood from a local pseudo-terminal through QtSerialComm;
// - quillon-batch's passing run (reply pace) against quillon-sim over RFC 2217 beside the same on
//   the pseudo-terminal directly; six remote ports at once beside one;
// - the window's SendCommand wait over RFC 2217 beside a local port (quillon-sim answering).
// Prints the figures; asserts nothing.
//
// --results FILE   where to write the figures
// QUILLON_BENCH_SCALE scales the flood's period (default 1).

#include "BenchPty.h"
#include "Pattern.h"
#include "Probes.h"
#include "Results.h"

#include "app/Quillon.h"
#include "batch/ModuleRun.h"
#include "connection/PortConnection.h"
#include "serial/QtSerialComm.h"
#include "serial/RoutedSerialComm.h"
#include "settings/PublicMod.h"
#include "support/RecordingMessageSink.h"
#include "support/Ser2net.h"
#include "support/SimProcess.h"
#include "terminal/CommandExchange.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

using namespace quillon;
using namespace quillon::bench;
using quillon::test::Ser2net;
using quillon::test::SimProcess;

namespace {

// The simulator program, started once per module.
const QString kSim = QStringLiteral(QUILLON_SIM_PROGRAM);

// Opens the device directly through QtSerialComm, whatever port number is asked for.
std::unique_ptr<SerialComm> LocalPort(const QString &device)
{
    return std::make_unique<QtSerialComm>([device](int) { return device; });
}

// Reaches a ser2net target over the network through RoutedSerialComm; every port number maps to
// the same target.
std::unique_ptr<SerialComm> RemotePort(const QString &target)
{
    return std::make_unique<RoutedSerialComm>([target](int) { return PortTarget{target, false}; }, nullptr);
}

// The result of one flood leg.
struct FloodFigure {
    double mbPerSecond = 0;
    double cpuPercent = 0;       ///< this process, % of a core
    // Stays -1 for the local leg, which has no server process.
    double serverCpuPercent = -1; ///< ser2net, % of a core
    quint64 bytes = 0;
    bool complete = false;
};

/// Floods `port` (open on the feeder's pseudo-terminal, directly or through ser2net) for
/// `periodMs`, draining it every 5 ms; then waits for the rest. Every byte is checked.
FloodFigure Flood(PtyFeeder &feeder, SerialComm &port, int periodMs, qint64 serverPid)
{
    // The CPU of this process and of ser2net is read at the start, so the figures are differences
    // over the flood.
    const double cpu0 = ProcessCpuSeconds();
    const double serverCpu0 = serverPid > 0 ? OtherProcessCpuSeconds(serverPid) : -1;
    ByteChecker checker;
    checker.SetKind(PatternKind::Binary);
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    qint64 lastByteNs = 0;
    // Every 5 ms, drains whatever has arrived into the checker and notes when the latest byte
    // came. The rate therefore ends at the last byte, not at the end of the waiting.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QByteArray got = port.Input();
        if (!got.isEmpty()) {
            checker.Feed(got.constData(), got.size());
            lastByteNs = clock.nsecsElapsed();
        }
    });
    // A precise timer keeps the 5 ms drain period close.
    poll.start(5);
    clock.start();
    feeder.Flood(PatternKind::Binary);
    RunFor(periodMs);
    // Pause returns how many bytes the feeder wrote, the count the checker must reach.
    const quint64 written = feeder.Pause();
    // Waits for the rest in 20 ms steps for at most 10 s, stopping early once the checker has
    // failed.
    for (int waited = 0; checker.Count() < written && !checker.Failed() && waited < 10000; waited += 20)
        RunFor(20);
    FloodFigure f;
    const double seconds = clock.nsecsElapsed() / 1e9;
    // CPU as % of one core over the whole span, flood plus wait.
    f.cpuPercent = 100 * (ProcessCpuSeconds() - cpu0) / seconds;
    if (serverPid > 0)
        f.serverCpuPercent = 100 * (OtherProcessCpuSeconds(serverPid) - serverCpu0) / seconds;
    f.bytes = checker.Count();
    // Complete only if every written byte arrived and the checker never failed.
    f.complete = checker.Count() == written && !checker.Failed();
    // Bytes over the time to the last byte: 3 000 000 bytes with the last at 2.5 s gives 1.2 MB/s.
    // The figure is 0 when nothing came.
    f.mbPerSecond = lastByteNs > 0 ? double(checker.Count()) / (lastByteNs / 1e9) / 1e6 : 0;
    return f;
}

// A simulator, the port on it (local or through ser2net) and a reply-pace batch run.
struct BatchPort {
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<SerialComm> comm;
    std::unique_ptr<batch::ModuleRun> run;
};

// Runs every port's test at once; wall seconds until the last has ended.
double RunAll(const std::vector<BatchPort *> &ports)
{
    // The same counting as the batch bench: wall time until the slowest port's Finished, with the
    // connections dropped before the locals go, then 50 ms of quiet line.
    int running = int(ports.size());
    QEventLoop loop;
    std::vector<QMetaObject::Connection> connections;
    for (BatchPort *p : ports)
        connections.push_back(QObject::connect(p->run.get(), &batch::ModuleRun::Finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        }));
    QElapsedTimer clock;
    clock.start();
    for (BatchPort *p : ports)
        p->run->Start();
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    for (const auto &c : connections)
        QObject::disconnect(c);
    RunFor(50);
    return seconds;
}

// True only if every port's last run passed.
bool AllPassed(const std::vector<BatchPort *> &ports)
{
    return std::all_of(ports.begin(), ports.end(), [](BatchPort *p) {
        return p->run->Result().outcome == moduletest::RunResult::Outcome::Passed;
    });
}

// Times `rounds` calls of RunAll over the same ports. *passed becomes false for good once any
// round has a run that did not pass.
std::vector<double> Rounds(const std::vector<BatchPort *> &ports, int rounds, bool *passed)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        times.push_back(RunAll(ports));
        *passed = *passed && AllPassed(ports);
    }
    return times;
}

// The smallest and largest of v as "(min to max)"; v must not be empty.
QString Spread(const std::vector<double> &v, int decimals)
{
    return QStringLiteral("(%1 to %2)")
        .arg(*std::min_element(v.begin(), v.end()), 0, 'f', decimals)
        .arg(*std::max_element(v.begin(), v.end()), 0, 'f', decimals);
}

/// The window's SendCommand("AT") waits on `comm` (quillon-sim behind it answering OK), in ms.
Summary SendCommandWaits(SerialComm &comm, int runs, int *answered)
{
    // The window's settings go into this temporary folder, and the path is cleared once the window
    // is gone.
    QTemporaryDir dir;
    SetIniFilePath(dir.filePath(QStringLiteral("quillon.ini")));
    RecordingMessageSink messages;
    Summary s;
    {
        // Scoped so the window is destroyed before the settings path is reset.
        Quillon window(comm, messages);
        window.Form_Load();
        window.Connection().SelectSpeed(window.ComboSpeed->findText(QStringLiteral("115200bps")));
        window.ComStartStop->click();
        RunFor(100);
        std::vector<double> waits;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer wall;
            wall.start();
            // The wait is how long SendCommand takes to return.
            window.Exchange().SendCommand(QStringLiteral("AT"));
            waits.push_back(wall.nsecsElapsed() / 1e6);
            *answered += window.Received().Text().contains(QLatin1String("OK"));
        }
        // Closes the port again, so the comm is left closed for the next caller.
        window.ComStartStop->click();
        s = Summarize(waits);
    }
    SetIniFilePath(QString());
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    // The feeders fork before any thread exists.
    PtyFeeder localFeeder;
    PtyFeeder rfcFeeder;
    PtyFeeder tcpFeeder;
    PtyFeeder eagerFeeder;
    QString error;
    // Four feeders: one for the local leg and one per ser2net flood leg. Any failure ends the
    // program with 1 before Qt starts.
    if (!localFeeder.Start(&error) || !rfcFeeder.Start(&error) || !tcpFeeder.Start(&error) || !eagerFeeder.Start(&error)) {
        std::fprintf(stderr, "pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    // The window needs a platform, so offscreen is used unless the caller set one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype resultsAt = args.indexOf(QStringLiteral("--results"));
    const double scale = qEnvironmentVariableIsSet("QUILLON_BENCH_SCALE")
        ? qEnvironmentVariable("QUILLON_BENCH_SCALE").toDouble() : 1.0;
    if (!Ser2net::Available()) {
        std::fputs("ser2net is not installed\n", stderr);
        return 1;
    }
    Results results;

    PrintHeading(QStringLiteral("Flood of every byte value into the port, drained every 5 ms"));
    {
        Ser2net rfc({rfcFeeder.SlavePath()}, true);
        Ser2net tcp({tcpFeeder.SlavePath()}, false);
        // The same without ser2net's wait of at least 1 ms after each piece read from the device.
        Ser2net eager({eagerFeeder.SlavePath()}, true);
        // The option is added to this instance's ser2net.yaml only.
        eager.AddOption(QStringLiteral("chardelay: false"));
        if (!rfc.Start() || !tcp.Start() || !eager.Start()) {
            std::fputs("ser2net did not start\n", stderr);
            return 1;
        }
        struct Leg {
            QString name;
            QString key;
            PtyFeeder *feeder;
            std::unique_ptr<SerialComm> port;
            qint64 serverPid;
        };
        // Each leg pairs a name and a results key with its feeder, a port on that feeder and
        // ser2net's pid. The local leg has pid 0, so no server CPU is read for it.
        Leg legs[] = {{QStringLiteral("local pseudo-terminal (QtSerialComm)"), QStringLiteral("flood_local"), &localFeeder,
                       LocalPort(localFeeder.SlavePath()), 0},
                      {QStringLiteral("ser2net, RFC 2217"), QStringLiteral("flood_rfc2217"), &rfcFeeder, RemotePort(rfc.Target(0)), rfc.Pid()},
                      {QStringLiteral("ser2net, raw TCP"), QStringLiteral("flood_tcp"), &tcpFeeder, RemotePort(tcp.Target(0)), tcp.Pid()},
                      {QStringLiteral("ser2net, RFC 2217, chardelay: false"), QStringLiteral("flood_rfc2217_eager"), &eagerFeeder,
                       RemotePort(eager.Target(0)), eager.Pid()}};
        // QUILLON_BENCH_SCALE 0.1 gives 300 ms, which is raised to the 500 ms minimum; 2 gives
        // 6000 ms.
        const int period = qMax(500, int(3000 * scale));
        for (Leg &leg : legs) {
            leg.port->SetSettings(QStringLiteral("115200,N,8,1"));
            leg.port->SetPortOpen(true);
            RunFor(300); // ser2net sets its line raw once it has opened it
            const FloodFigure f = Flood(*leg.feeder, *leg.port, period, leg.serverPid);
            PrintFigure(leg.name, f.mbPerSecond, QStringLiteral("MB/s"),
                        QStringLiteral("%1 bytes, every byte in order: %2; CPU here %3 %, ser2net %4")
                            .arg(f.bytes).arg(f.complete ? "yes" : "NO").arg(f.cpuPercent, 0, 'f', 0)
                            .arg(f.serverCpuPercent < 0 ? QStringLiteral("-") : QStringLiteral("%1 %").arg(f.serverCpuPercent, 0, 'f', 0)));
            results.Set(leg.key + QStringLiteral("_mb_s"), f.mbPerSecond);
            results.Set(leg.key + QStringLiteral("_complete"), f.complete);
            // Each port is closed after its flood, so every leg runs alone.
            leg.port->SetPortOpen(false);
        }
        // The ratio of the two throughputs; Get returns -1 for a missing key.
        PrintFigure(QStringLiteral("RFC 2217 / local"), results.Get(QStringLiteral("flood_rfc2217_mb_s")) /
                    results.Get(QStringLiteral("flood_local_mb_s")), QStringLiteral("x"));
    }

    PrintHeading(QStringLiteral("quillon-batch passing run, reply pace, 115200 bps (medians)"));
    {
        std::vector<std::unique_ptr<BatchPort>> ports;
        QStringList devices;
        // Seven simulators: the first for the local port, the other six behind one ser2net.
        for (int i = 0; i < 7; ++i) {
            auto p = std::make_unique<BatchPort>();
            p->sim = std::make_unique<SimProcess>();
            if (!p->sim->Start(kSim, {QStringLiteral("--log"), QStringLiteral("/dev/null")}))
                qFatal("quillon-sim did not start");
            devices << p->sim->Device();
            ports.push_back(std::move(p));
        }
        // Port 0 stays local; ports 1..6 are served by ser2net.
        Ser2net server(devices.mid(1));
        if (!server.Start())
            qFatal("ser2net did not start");
        for (int i = 0; i < 7; ++i) {
            BatchPort &p = *ports[size_t(i)];
            // The target index is shifted down by one, because ser2net serves only devices 1 to 6.
            p.comm = i == 0 ? LocalPort(devices[0]) : RemotePort(server.Target(i - 1));
            p.comm->SetSettings(QStringLiteral("115200,N,8,1"));
            p.comm->SetPortOpen(true);
            p.run = std::make_unique<batch::ModuleRun>(*p.comm, batch::Pace::Reply);
        }
        // Settle time after opening all seven ports.
        RunFor(300);
        bool passed = true;
        std::vector<BatchPort *> local{ports[0].get()};
        // The single remote port is ports[1], which is also one of the six.
        std::vector<BatchPort *> remote{ports[1].get()};
        std::vector<BatchPort *> six;
        for (int i = 1; i < 7; ++i)
            six.push_back(ports[size_t(i)].get());
        // Alternated, so that load on the machine falls on both alike.
        std::vector<double> localTimes, remoteTimes, oneTimes, sixTimes;
        // Five rounds of two local runs then two remote runs give the 10 of each in the medians.
        for (int round = 0; round < 5; ++round) {
            for (double t : Rounds(local, 2, &passed))
                localTimes.push_back(t);
            for (double t : Rounds(remote, 2, &passed))
                remoteTimes.push_back(t);
        }
        // Five alternations of one remote port and the six together give the medians of 5.
        for (int round = 0; round < 5; ++round) {
            oneTimes.push_back(Rounds(remote, 1, &passed).front());
            sixTimes.push_back(Rounds(six, 1, &passed).front());
        }
        PrintFigure(QStringLiteral("local pseudo-terminal, median of 10"), Median(localTimes), QStringLiteral("s"), Spread(localTimes, 3));
        PrintFigure(QStringLiteral("RFC 2217 through ser2net, median of 10"), Median(remoteTimes), QStringLiteral("s"), Spread(remoteTimes, 3));
        PrintFigure(QStringLiteral("RFC 2217 / local (goal <= 1.2)"), Median(remoteTimes) / Median(localTimes), QStringLiteral("x"));
        PrintFigure(QStringLiteral("one remote port, median of 5"), Median(oneTimes), QStringLiteral("s"), Spread(oneTimes, 3));
        PrintFigure(QStringLiteral("six remote ports at once, median of 5"), Median(sixTimes), QStringLiteral("s"), Spread(sixTimes, 3));
        PrintFigure(QStringLiteral("six / one (goal <= 1.15)"), Median(sixTimes) / Median(oneTimes), QStringLiteral("x"));
        PrintLine(QStringLiteral("  every run passed: %1").arg(passed ? "yes" : "NO"));
        results.Set(QStringLiteral("batch_local_s"), Median(localTimes));
        results.Set(QStringLiteral("batch_rfc2217_s"), Median(remoteTimes));
        results.Set(QStringLiteral("batch_rfc2217_over_local"), Median(remoteTimes) / Median(localTimes));
        results.Set(QStringLiteral("batch_six_over_one"), Median(sixTimes) / Median(oneTimes));
        results.Set(QStringLiteral("batch_all_passed"), passed);
        // The ports are closed before the block ends and the server and simulators go.
        for (auto &p : ports)
            p->comm->SetPortOpen(false);
    }

    PrintHeading(QStringLiteral("The window's SendCommand wait (AT answered OK), 20 each"));
    {
        // Two simulators: one read directly, one through its own ser2net.
        SimProcess localSim;
        SimProcess remoteSim;
        if (!localSim.Start(kSim, {QStringLiteral("--log"), QStringLiteral("/dev/null")}) ||
            !remoteSim.Start(kSim, {QStringLiteral("--log"), QStringLiteral("/dev/null")}))
            qFatal("quillon-sim did not start");
        Ser2net server({remoteSim.Device()});
        if (!server.Start())
            qFatal("ser2net did not start");
        const std::unique_ptr<SerialComm> local = LocalPort(localSim.Device());
        const std::unique_ptr<SerialComm> remote = RemotePort(server.Target(0));
        // Each pair runs on a fresh window of its own, local first, then remote.
        for (auto [name, key, comm] : {std::tuple{QStringLiteral("local pseudo-terminal"), QStringLiteral("wait_local"), local.get()},
                                       std::tuple{QStringLiteral("RFC 2217 through ser2net"), QStringLiteral("wait_rfc2217"), remote.get()}}) {
            int answered = 0;
            // answered counts the runs whose received text held "OK".
            const Summary s = SendCommandWaits(*comm, 20, &answered);
            PrintFigure(name + QStringLiteral(": shortest"), s.min, QStringLiteral("ms"),
                        QStringLiteral("median overshoot %1 ms, longest %2 ms; %3 of 20 found \"OK\"")
                            .arg(s.median - CommandExchange::kReplyWaitMs, 0, 'f', 2).arg(s.max, 0, 'f', 2).arg(answered));
            results.Set(key + QStringLiteral("_min_ms"), s.min);
            // The overshoot is how far the median wait goes beyond CommandExchange's reply wait.
            results.Set(key + QStringLiteral("_median_overshoot_ms"), s.median - CommandExchange::kReplyWaitMs);
        }
    }

    // The figures are written only with --results.
    if (resultsAt > 0)
        results.Save(args.value(resultsAt + 1));
    return 0;
}
