/*
 * Runs quillon-batch from the command line to its exit status. It reads the plan and options,
 * points the settings at the window's file, turns each PORT argument into a numbered PortStation,
 * and opens all of them before testing any. While the event loop runs, each finished run goes to
 * the RecordWriter and waits in awaiting until Kept says where it went; only then are its verdict
 * and JSON line shown. Ctrl-C and SIGTERM reach the loop through a pipe and stop every station.
 * After the loop the logs are flushed, the writer is closed, the reports are written and the
 * status is chosen.
 */
#include "batch/BatchApp.h"

#include "base/CommandLine.h"
#include "batch/Console.h"
#include "batch/JUnitReport.h"
#include "batch/PlanLibrary.h"
#include "batch/PortStation.h"
#include "batch/StationFeed.h"
#include "records/RecordCodec.h"
#include "records/RecordStore.h"
#include "records/RecordWriter.h"
#include "settings/IniLocation.h"
#include "settings/PublicMod.h"
#include "settings/Settings.h"
#include "station/StationPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace quillon::batch {

namespace {

// The pipe between OnSignal and the event loop: index 1 is written in the handler and index 0 is
// watched by a QSocketNotifier. Both stay -1 until pipe() succeeds.
int g_signalPipe[2] = {-1, -1};

// Runs as a signal handler, so it does no more than write() the signal number as one byte; the
// notifier's slot reads that byte and acts on it.
void OnSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}


// Gives the word for each JSON line's "kept" field; NotYet, and any value the switch does not
// name, give "not-yet".
QString KeptName(records::RecordWriter::KeptIn where)
{
    switch (where) {
    case records::RecordWriter::KeptIn::Database:
        return QStringLiteral("database");
    case records::RecordWriter::KeptIn::SideFile:
        return QStringLiteral("side-file");
    case records::RecordWriter::KeptIn::UserFolder:
        return QStringLiteral("user-folder");
    case records::RecordWriter::KeptIn::NotYet:
        break;
    }
    return QStringLiteral("not-yet");
}

// Each set-up failure prints with the program's prefix and returns 2, the usage-error status.
int SetupError(const QString &text)
{
    std::fprintf(stderr, "quillon-batch: %s\n", qPrintable(text));
    return 2;
}

} // namespace

int RunBatch(int argc, char **argv)
{
    // The application object comes first because app.arguments() feeds the parser, and the timers
    // and the notifier below need its event loop.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillon-batch"));

    QCommandLineParser parser;
    const QCommandLineOption pace(QStringLiteral("pace"),
                                  QStringLiteral("reply (default): a command ends at its final result; fixed: the window's 300 ms waits."),
                                  QStringLiteral("reply|fixed"), QStringLiteral("reply"));
    const QCommandLineOption watch(QStringLiteral("watch"),
                                   QStringLiteral("Station mode: test each module as it is seated, until Ctrl-C."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("One JSON object per run on standard output; progress goes to standard error."));
    const QCommandLineOption junit(QStringLiteral("junit"), QStringLiteral("Write a JUnit XML report to <file>."),
                                   QStringLiteral("file"));
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("The window's settings file ([Ports], [Log], [Records])."),
                                      QStringLiteral("file"));
    const QCommandLineOption serve(QStringLiteral("serve"),
                                   QStringLiteral("Serve the live station page on [ADDRESS:]PORT (address 127.0.0.1 unless given)."),
                                   QStringLiteral("[address:]port"));
    const PlanOptions planOptions;
    const CommandLineOutcome outcome = ParseCommandLine(
        parser, QList<QCommandLineOption>{pace, watch, json, junit, settings, serve} + planOptions.All(), app.arguments(),
        {QStringLiteral("quillon-batch"),
         QStringLiteral("the module test on several ports at once. PORT: a device path, COM1..COM6 "
                        "(the settings file's [Ports]), sim or sim:OPTION=VALUE,... (quillon-sim's options)"),
         QStringLiteral("PORT..."),
         QStringLiteral("With --json each run's line says where its record is: \"kept\": \"database\", \"side-file\",\n"
                        "\"user-folder\" or \"not-yet\" (in memory only: the disk is full; tried again every 2 s and at the end).\n"
                        "Exit status: 0 every unit passed, 1 a unit failed or was cut short, 2 a usage error or a\n"
                        "port that cannot be opened, 3 a record no place on this machine would take (the\n"
                        "database, its side file, the per-user data folder): how many, and their JSON lines, on\n"
                        "standard error.")});
    if (outcome.finished)
        return Report(outcome);

    // The plan is read before any port is touched: a refused plan ends here with status 2.
    moduletest::Plan plan;
    // A status of zero or more means the plan options have already decided the exit; anything
    // below zero lets set-up continue.
    if (const int status = ApplyPlanOptions(parser, planOptions, &plan); status >= 0)
        return status;
    const QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty())
        return SetupError(QStringLiteral("name at least one port (a device path, COM1..COM6 or sim)\n"
                                         "Try 'quillon-batch --help' for the options."));
    StationOptions options;
    options.plan = plan;
    // Only two words are accepted: fixed sets Pace::Fixed, reply keeps the pace that
    // StationOptions starts with, and any other word ends with status 2.
    if (parser.value(pace) == QLatin1String("fixed"))
        options.pace = Pace::Fixed;
    else if (parser.value(pace) != QLatin1String("reply"))
        return SetupError(QStringLiteral("--pace takes reply or fixed, not \"%1\"").arg(parser.value(pace)));
    options.watch = parser.isSet(watch);
    QHostAddress serveAddress;
    quint16 servePort = 0;
    QString serveError;
    if (parser.isSet(serve) && !station::ParseServeAddress(parser.value(serve), &serveAddress, &servePort, &serveError))
        return SetupError(serveError);

    // The settings file is named before any settings:: value is read, so the reads below come from
    // this file.
    SetIniFilePath(parser.isSet(settings) ? parser.value(settings) : WindowSettingsFile());
    // The folder is still passed to the RecordWriter when logging is off; only options.logFolder
    // depends on LogEnabled.
    const QString recordFolder = settings::LogFolder();
    if (settings::LogEnabled())
        options.logFolder = recordFolder;
    // Megabytes become bytes: a cap of 50 gives 50 * 1024 * 1024 = 52,428,800.
    options.logFolderCapBytes = settings::LogFolderCapMB() * 1024 * 1024;
    options.logFreeFloorBytes = settings::LogFreeFloorMB() * 1024 * 1024;
    const QString centralUrl = settings::CentralDatabase();

    QList<PortSpec> ports;
    for (const QString &argument : arguments) {
        QString error;
        const auto port = ParsePortArgument(argument, settings::Port, &error);
        if (!port)
            return SetupError(QStringLiteral("%1: %2").arg(argument, error));
        // Two device ports are refused when their paths resolve to one file, such as a symlink and
        // its target. canonicalFilePath gives an empty string for a path that does not exist, so
        // the exists check keeps two missing devices from matching each other; each is reported
        // when it fails to open. Simulator ports are never compared.
        for (const PortSpec &other : ports)
            if (!port->simulator && !other.simulator && QFileInfo(port->device).canonicalFilePath() ==
                    QFileInfo(other.device).canonicalFilePath() && QFileInfo::exists(port->device))
                return SetupError(QStringLiteral("%1 and %2 lead to the same device %3")
                                      .arg(other.argument, argument, port->device));
        ports.append(*port);
    }

    // Entries keep their number (COM3 logs as COM3); the others take the first free numbers.
    QSet<int> taken;
    for (const PortSpec &port : ports)
        if (port.entry > 0)
            taken.insert(port.entry);
    std::vector<std::unique_ptr<PortStation>> stations;
    // For "COM3 sim /dev/ttyUSB0", COM3 keeps 3, sim takes 1 and /dev/ttyUSB0 takes 2: next skips
    // every taken number, and each number handed out is marked taken.
    int next = 1;
    for (const PortSpec &port : ports) {
        int number = port.entry;
        if (number == 0) {
            while (taken.contains(next))
                ++next;
            number = next;
            taken.insert(number);
        }
        stations.push_back(std::make_unique<PortStation>(port, number, options));
    }
    // Every port is opened and every failure is collected before deciding, so all bad ports are
    // named at once, and no unit is tested unless every port opened.
    QStringList failures;
    for (auto &station : stations) {
        const QString failure = station->Open();
        if (!failure.isEmpty())
            failures.append(failure);
    }
    if (!failures.isEmpty()) {
        for (const QString &failure : failures)
            std::fprintf(stderr, "quillon-batch: %s\n", qPrintable(failure));
        return SetupError(QStringLiteral("no unit was tested: every port must open first"));
    }

    // With --json, standard output carries only the JSON lines, so the progress goes to standard
    // error. The table form is used only when that stream is a terminal.
    FILE *human = parser.isSet(json) ? stderr : stdout;
    Console console(human, ::isatty(::fileno(human)) == 1);
    records::RecordWriter writer(recordFolder, centralUrl);
    QObject::connect(&writer, &records::RecordWriter::Problem, &console, &Console::Message);
    std::unique_ptr<station::StationPage> page;
    std::unique_ptr<StationFeed> feed;
    if (parser.isSet(serve)) {
        page = std::make_unique<station::StationPage>();
        // Listen returns the port in use, or 0 when it could not listen. The printed address uses
        // the returned port.
        const quint16 listening = page->Listen(serveAddress, servePort, &serveError);
        if (listening == 0)
            return SetupError(serveError);
        if (!serveAddress.isLoopback())
            console.Message(QStringLiteral("quillon-batch: warning: the station page is open to the network on %1; "
                                           "anyone who reaches it sees every port and result")
                                .arg(serveAddress.toString()));
        const QString host = serveAddress.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(serveAddress.toString()) : serveAddress.toString();
        console.Message(QStringLiteral("station page: http://%1:%2/").arg(host).arg(listening));
        feed = std::make_unique<StationFeed>(*page);
        for (auto &station : stations)
            feed->Watch(station.get());
    }

    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    QList<records::RunRecord> runs;
    bool anyNotPassed = false;
    // Writes the report only when --junit was given. A write failure is printed but does not
    // change the exit status.
    auto writeJUnit = [&] {
        QString error;
        if (parser.isSet(junit) && !WriteJUnit(parser.value(junit), runs, startedAt, &error))
            console.Message(QStringLiteral("quillon-batch: ") + error);
    };
    // A run's verdict and JSON line go out once its record is kept (or plainly as not kept).
    QHash<QUuid, std::pair<PortStation *, records::RunRecord>> awaiting;
    // Shows one run: the station's verdict, the record added to runs, the not-passed flag, and
    // with --json one compact line flushed at once, so a reader sees each run as it ends.
    auto showRun = [&](PortStation *station, const records::RunRecord &record, records::RecordWriter::KeptIn where) {
        station->ShowVerdict(record, where != records::RecordWriter::KeptIn::NotYet);
        runs.append(record);
        anyNotPassed = anyNotPassed || record.outcome != records::Outcome::Passed;
        if (parser.isSet(json)) {
            QJsonObject object = records::ToJson(record);
            object.insert(QStringLiteral("kept"), KeptName(where));
            const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
        }
        if (options.watch)
            writeJUnit(); // a station runs until Ctrl-C: the report is complete after every unit
    };
    QObject::connect(&writer, &records::RecordWriter::Kept, &app,
                     [&](const QUuid &runId, records::RecordWriter::KeptIn where) {
        const auto found = awaiting.constFind(runId);
        if (found == awaiting.cend())
            return; // a record shown as not kept yet has found a file: the writer's message says so
        // The pair is copied out before the erase, because erasing invalidates the entry found
        // points at.
        const auto [station, record] = found.value();
        awaiting.erase(found);
        showRun(station, record, where);
    });
    int running = int(stations.size());
    for (auto &station : stations) {
        console.Watch(station.get());
        // Once each, as the window shows them: the log says at most once per opening or pause.
        QObject::connect(station.get(), &PortStation::LogProblem, &console, [&console, s = station.get()](const QString &text) {
            console.Message(QStringLiteral("quillon-batch: %1 (%2): %3").arg(s->Port().label, s->Device(), text));
        });
        QObject::connect(station.get(), &PortStation::RunRecorded, &app,
                         [&, s = station.get()](const records::RunRecord &record) {
            // The record goes into awaiting before Store is called, so the Kept that answers it
            // can find it.
            awaiting.insert(record.runId, {s, record});
            writer.Store(record);
        });
        QObject::connect(station.get(), &PortStation::Finished, &app, [&] {
            if (--running == 0)
                QCoreApplication::quit();
        });
    }

    // The pipe is made before the handlers are installed, so OnSignal never writes to -1.
    if (::pipe(g_signalPipe) != 0)
        return SetupError(QStringLiteral("cannot create a pipe for the signals"));
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM})
        sigaction(s, &action, nullptr);
    // A file-size limit then fails a write as a full disk does, instead of ending the process
    // with records in hand.
    std::signal(SIGXFSZ, SIG_IGN);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    // Each byte read stands for one signal. SIGINT and SIGTERM both stop every station; only the
    // reason text differs.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char number = 0;
        if (::read(g_signalPipe[0], &number, 1) != 1)
            return;
        for (auto &station : stations)
            station->Stop(number == SIGINT ? QStringLiteral("interrupted (Ctrl-C)") : QStringLiteral("terminated"));
    });

    for (auto &station : stations)
        station->Begin();
    // exec is skipped when no station is left running after Begin.
    if (running > 0)
        QCoreApplication::exec();

    for (auto &station : stations) {
        station->FlushLog(); // the closing write's problem, if any, still goes out
        // Delivers the events still posted to the station before the writer is closed.
        QCoreApplication::sendPostedEvents(station.get());
    }
    const QList<records::RunRecord> keptNowhere = writer.Close();
    QCoreApplication::sendPostedEvents(&writer); // the last verdicts, the writer's last messages
    for (const auto &[station, record] : std::as_const(awaiting)) // none: Close places every record
        showRun(station, record, records::RecordWriter::KeptIn::NotYet);
    console.Finish();
    writeJUnit();
    int passed = 0;
    for (const records::RunRecord &r : runs)
        passed += r.outcome == records::Outcome::Passed;
    console.Message(QStringLiteral("%1 unit(s): %2 passed, %3 not passed").arg(runs.size()).arg(passed).arg(runs.size() - passed));
    // Status 3 replaces 0 or 1 whatever the verdicts, once the writer has reported the records
    // kept nowhere.
    int status = anyNotPassed ? 1 : 0;
    if (!keptNowhere.isEmpty()) {
        // Not one place on this machine took them: the test system hears of it and gets the records.
        static_assert(kRecordsNotKept == records::RecordWriter::kKeptNowhereStatus);
        writer.TellKeptNowhere("quillon-batch", keptNowhere);
        status = kRecordsNotKept;
    }
    // A worker left on a disk or server that hangs must not meet the teardown.
    records::RecordWriter::QuickExitIfWorkersLeft(status);
    return status;
}

} // namespace quillon::batch
