// Quillon: a bench tool for bringing up and checking a GSM modem module on a serial port.

#include "about/frmAbout.h"
#include "app/DeviceSupport.h"
#include "app/MessageBoxes.h"
#include "app/Quillon.h"
#include "base/CommandLine.h"
#include "devices/DeviceTexts.h"
#include "icon/AppIcon.h"
#include "records/RecordWriter.h"
#include "records/window/WindowRecords.h"
#include "serial/RoutedSerialComm.h"
#include "settings/IniLocation.h"
#include "settings/PublicMod.h"
#include "settings/Settings.h"
#include "sim/GsmModule.h"

#include <QApplication>

#include <cstdio>

using namespace quillon;

namespace {

/// The window's run; everything it made is gone when this returns.
int RunWindow()
{
    sim::GsmModule simulatedModule;
    const SystemDevices devices;
    DeviceSupport *support = nullptr;
    RoutedSerialComm comm([&support](int port) { return support ? support->Resolve(port) : settings::Port(port); },
                          &simulatedModule);
    MessageBoxes messages;

    Quillon window(comm, messages);
    window.setWindowIcon(AppIcon());
    messages.SetParent(&window);
    QObject::connect(&window, &Quillon::AboutRequested, [] { frmAbout::ShowSingle(); });
    support = new DeviceSupport(window, devices, settings::Port);
    QObject::connect(&window, &Quillon::Closing, [&messages] { messages.SetSilenced(); });
    window.Form_Load();
    window.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before the application object exists, so that --help, --version and
    // --list-ports work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption listPorts(QStringLiteral("list-ports"),
        QStringLiteral("Print the serial devices found and [Ports] lines for the settings file, and whether the network ports mapped there answer, then exit."));
    const CommandLineOutcome outcome = ParseCommandLine(
        parser, QList<QCommandLineOption>{listPorts} + ToolkitOptions(), arguments,
        {QStringLiteral("quillon"), QStringLiteral("bench tool for GSM modem modules on a serial port")});
    if (outcome.finished)
        return Report(outcome);
    if (parser.isSet(listPorts)) {
        QCoreApplication core(argc, argv);
        const SystemDevices devices;
        // Each mapped server is asked at once, so the listing takes at most one bound.
        QList<RemotePort> remotes = MappedRemotePorts(settings::Port);
        ProbeRemotePorts(remotes, 2000);
        std::fputs(ListPortsReport(devices.Devices(), IniFilePath(), remotes).toLocal8Bit().constData(), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    app.setWindowIcon(AppIcon());
    InstallFontSubstitutions();
    AdoptSettingsFile();

    int status = RunWindow();
    if (WindowRecords::KeptNowhere() > 0)
        status = records::RecordWriter::kKeptNowhereStatus;
    // A record writer's worker left on a disk or server that hangs must not meet the teardown.
    records::RecordWriter::QuickExitIfWorkersLeft(status);
    return status;
}
