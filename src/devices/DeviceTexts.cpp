/*
 * Builds the user-facing texts about serial devices from device lists, port targets, the processes
 * holding a port, and error numbers. The tool tip and the open-failure details are Chinese. Each
 * detail text starts with two CR LF, so it stands as its own paragraph after the standard error
 * text; OpenFailureDetail chooses between the absent and busy texts by error number.
 * ListPortsReport, with its network section, produces the English command-line report with LF line
 * ends. OpenFailureDetail queries the device list and running processes anew on each call.
 */
#include "devices/DeviceTexts.h"

#include "serial/SerialComm.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace quillon {

namespace {

// The number of COM entries the port list offers; ListPortsReport numbers mappings up to this and
// comments out the rest.
constexpr int kPortCount = 6;
const QString kCrLf = QStringLiteral("\r\n");

// An empty field is shown as a "none" marker in the tool tip instead of as a blank.
QString OrNone(const QString &value) { return value.isEmpty() ? QStringLiteral("（无）") : value; }

// Each holder becomes "name（PID n）", joined with the Chinese enumeration comma; an empty list
// gives an empty string.
QString HolderList(const QList<PortHolder> &holders)
{
    QStringList parts;
    for (const PortHolder &h : holders)
        parts.append(QStringLiteral("%1（PID %2）").arg(h.name).arg(h.pid));
    return parts.join(QStringLiteral("、"));
}

bool IsModemManager(const PortHolder &h) { return h.name == ModemManagerName(); }

// When the device is listed with USB ids, the advice quotes them for the ignore list; otherwise it
// names the kind of entry and how to find it with --list-ports.
QString KeepModemManagerOff(const QString &device, const QList<SerialDevice> &devices)
{
    const std::optional<SerialDevice> found = FindDevice(devices, device);
    const QString ids = found ? UsbIds(*found) : QString();
    const QString entry = ids.isEmpty()
        ? QStringLiteral("设备的 USB 标识（vendor:product，可用 quillon --list-ports 查看）")
        : QStringLiteral("“%1”").arg(ids);
    return QStringLiteral("系统的调制解调器管理程序 ModemManager 会探测每个新接入的调制解调器。"
                          "要让它不再占用这个设备：把%1写入 %2（每行一个），然后运行 "
                          "sudo udevadm control --reload && sudo udevadm trigger，再重新插拔设备。")
        .arg(entry, ModemManagerIgnoreList());
}

} // namespace

QString MappingPath(const SerialDevice &device)
{
    return device.byId.isEmpty() ? device.path : device.byId;
}

// Facts appear in a fixed order: description, manufacturer, serial number, USB ids, each only when
// non-empty. A device with no facts is shown as its bare path.
QString DeviceLine(const SerialDevice &device)
{
    QStringList facts;
    if (!device.description.isEmpty())
        facts.append(device.description);
    if (!device.manufacturer.isEmpty())
        facts.append(device.manufacturer);
    if (!device.serialNumber.isEmpty())
        facts.append(QStringLiteral("序列号 %1").arg(device.serialNumber));
    if (!UsbIds(device).isEmpty())
        facts.append(QStringLiteral("USB %1").arg(UsbIds(device)));
    return facts.isEmpty() ? device.path
                           : QStringLiteral("%1（%2）").arg(device.path, facts.join(QStringLiteral("，")));
}

// Cases are tried in order: simulator, network target, listed device, existing file, and nothing
// found. The first that matches returns, and the lines are joined with LF.
QString PortToolTip(const QString &entry, int port, const PortTarget &target,
                    const QList<SerialDevice> &devices, bool connected)
{
    if (target.simulator)
        return QStringLiteral("模拟GSM模块 (simulator)");
    QStringList lines{QStringLiteral("%1 → %2").arg(entry, target.device)};
    if (IsRemoteTarget(target.device)) {
        RemoteTarget remote;
        // An address that does not parse gets only the format hint, with no host or port lines.
        if (!ParseRemoteTarget(target.device, &remote)) {
            lines << QStringLiteral("网络端口地址无效：应为 rfc2217://主机:端口 或 tcp://主机:端口");
        } else if (remote.protocol == RemoteTarget::Protocol::Rfc2217) {
            lines << QStringLiteral("网络端口（RFC 2217）：主机 %1，端口 %2").arg(remote.host).arg(remote.port)
                  << QStringLiteral("速度和 DTR/RTS 经网络设置，DSR/CTS/CD 由服务器报告");
        } else {
            lines << QStringLiteral("网络端口（原始 TCP）：主机 %1，端口 %2").arg(remote.host).arg(remote.port)
                  << QStringLiteral("只传字节：速度和控制线由服务器决定，不经本程序设置，线路状态不报告");
        }
        // The connection state is added only for an address that parses.
        if (ParseRemoteTarget(target.device, &remote))
            lines << (connected ? QStringLiteral("状态：已连接（端口已打开）") : QStringLiteral("状态：未连接"));
        lines << QStringLiteral("无认证、无加密：只在可信网络或 SSH 隧道中使用");
        return lines.join(QLatin1Char('\n'));
    }
    if (const std::optional<SerialDevice> d = FindDevice(devices, target.device)) {
        lines << QStringLiteral("描述：%1").arg(OrNone(d->description))
              << QStringLiteral("厂商：%1").arg(OrNone(d->manufacturer))
              << QStringLiteral("序列号：%1").arg(OrNone(d->serialNumber))
              << QStringLiteral("USB：%1").arg(OrNone(UsbIds(*d)));
        // The stable by-id name is added only when the mapping does not already use it, that is,
        // when the target is the bare node.
        if (!d->byId.isEmpty() && d->byId != target.device)
            lines << QStringLiteral("稳定名称：%1").arg(d->byId);
        return lines.join(QLatin1Char('\n'));
    }
    if (QFileInfo::exists(target.device)) {
        // A pseudo-terminal or a link the system does not list as a serial port.
        lines << QStringLiteral("系统没有报告该设备的详细信息");
        return lines.join(QLatin1Char('\n'));
    }
    lines << QStringLiteral("未找到设备");
    if (devices.isEmpty()) {
        lines << QStringLiteral("现有设备：无");
    } else {
        lines << QStringLiteral("现有设备：");
        for (const SerialDevice &d : devices)
            lines << QStringLiteral("  ") + DeviceLine(d);
        // The example mapping pairs this port's number with the first listed device, using its
        // by-id link if it has one.
        lines << QStringLiteral("在设置文件 [Ports] 节中映射，例如 COM%1=%2").arg(port).arg(MappingPath(devices.front()));
    }
    return lines.join(QLatin1Char('\n'));
}

// With no devices, the text gives only a hint to check the hardware and driver. Otherwise each
// device gets an indented line, and an example such as COM3 mapped to the first device's path,
// with the settings file named.
QString AbsentDeviceDetail(int port, const QList<SerialDevice> &devices, const QString &settingsFile)
{
    if (devices.isEmpty())
        return kCrLf + kCrLf + QStringLiteral("未找到任何串口设备：请检查设备是否已连接、驱动是否已加载。");
    QString text = kCrLf + kCrLf + QStringLiteral("现有的串口设备：");
    for (const SerialDevice &d : devices)
        text += kCrLf + QStringLiteral("  ") + DeviceLine(d);
    text += kCrLf + QStringLiteral("要使用其中一个，在设置文件 %1 的 [Ports] 节中写入例如 COM%2=%3，下次打开端口时生效。")
                        .arg(settingsFile)
                        .arg(port)
                        .arg(MappingPath(devices.front()));
    return text;
}

// Three cases: visible holders are named; with none visible, the running modem manager processes
// are named as the likely holder; with neither, a fuser command is suggested. The advice to keep
// the modem manager off is added when a visible holder is the modem manager, or in the second
// case.
QString BusyDeviceDetail(const QString &device, const QList<PortHolder> &holders,
                         const QList<PortHolder> &modemManagers, const QList<SerialDevice> &devices)
{
    QString text = kCrLf + kCrLf;
    bool modemManager = false;
    if (!holders.isEmpty()) {
        text += QStringLiteral("占用该端口的进程：%1。").arg(HolderList(holders));
        modemManager = std::any_of(holders.begin(), holders.end(), IsModemManager);
    } else if (!modemManagers.isEmpty()) {
        // Its open files are hidden from an ordinary user, but it is the usual holder.
        text += QStringLiteral("看不到占用该端口的进程；系统的调制解调器管理程序 %1正在运行，很可能是它。")
                    .arg(HolderList(modemManagers));
        modemManager = true;
    } else {
        text += QStringLiteral("无法查明占用该端口的进程（可用 sudo fuser -v %1 查看）。").arg(device);
    }
    if (modemManager)
        text += kCrLf + KeepModemManagerOff(device, devices);
    return text;
}

QString OpenFailureDetail(int number, int port, const QString &device, const DeviceSource &source,
                          const QString &settingsFile)
{
    // A network target returns this line whatever the error number, before the number is checked.
    if (IsRemoteTarget(device)) {
        // A network port: the device list and /proc know nothing of it; the target is what to check.
        return kCrLf + kCrLf + QStringLiteral("网络端口：%1").arg(device);
    }
    switch (number) {
    case CommErrorNumber::PortAbsent:
        return AbsentDeviceDetail(port, source.Devices(), settingsFile);
    case CommErrorNumber::PortBusy:
        // Both the holders of the device and the modem manager processes are looked up at the
        // moment of the failure.
        return BusyDeviceDetail(device, FindPortHolders(device), FindProcessesNamed(ModemManagerName()),
                                source.Devices());
    default:
        return QString();
    }
}

namespace {

// -1 means the server was never asked and 0 means it answered; two error numbers get their own
// texts, and any other value is shown as no answer in time.
QString ServerState(int failure)
{
    switch (failure) {
    case -1: return QStringLiteral("not asked");
    case 0: return QStringLiteral("answers (a connection was made and dropped at once)");
    case CommErrorNumber::RemoteRefused: return QStringLiteral("refused the connection (no server on that port)");
    case CommErrorNumber::RemoteHostUnknown: return QStringLiteral("host not found");
    case CommErrorNumber::PortBusy: return QStringLiteral("closed the connection at once (another client holds the port?)");
    default: return QStringLiteral("no answer in time");
    }
}

// An empty list gives an empty string, so the report then ends where the device part ends.
QString RemoteReport(const QList<RemotePort> &remotes)
{
    if (remotes.isEmpty())
        return QString();
    QString out = QStringLiteral("\nNetwork ports in [Ports]: %1\n").arg(remotes.size());
    for (const RemotePort &p : remotes) {
        out += QStringLiteral("\nCOM%1=%2\n").arg(p.port).arg(p.target);
        RemoteTarget remote;
        // A target that does not parse gets a format hint and no host, port, protocol or server
        // lines.
        if (!ParseRemoteTarget(p.target, &remote)) {
            out += QStringLiteral("  not a network target: write rfc2217://HOST:PORT or tcp://HOST:PORT\n");
            continue;
        }
        const bool rfc2217 = remote.protocol == RemoteTarget::Protocol::Rfc2217;
        out += QStringLiteral("  host:         %1\n  port:         %2\n").arg(remote.host).arg(remote.port);
        out += rfc2217 ? QStringLiteral("  protocol:     RFC 2217 (speed and DTR/RTS set over the network, DSR/CTS/CD reported)\n")
                       : QStringLiteral("  protocol:     raw TCP (bytes only; speed and lines are the server's)\n");
        out += QStringLiteral("  server:       %1\n").arg(ServerState(p.failure));
    }
    out += QStringLiteral("\nNetwork ports have no authentication or encryption: use a trusted network or an SSH tunnel.\n");
    return out;
}

} // namespace

QString ListPortsReport(const QList<SerialDevice> &devices, const QString &settingsFile,
                        const QList<RemotePort> &remotes)
{
    QString out;
    if (devices.isEmpty()) {
        out += QStringLiteral("No serial devices found. Is the modem plugged in and its driver loaded?\n");
        return out + RemoteReport(remotes);
    }
    out += QStringLiteral("Serial devices found: %1\n").arg(devices.size());
    for (const SerialDevice &d : devices) {
        out += QStringLiteral("\n%1\n").arg(d.path);
        // The lambda adds a line only for a non-empty value, so missing details leave no empty
        // labels.
        const auto field = [&out](const char *label, const QString &value) {
            if (!value.isEmpty())
                out += QStringLiteral("  %1 %2\n").arg(QLatin1String(label), value);
        };
        field("by-id:       ", d.byId);
        field("description: ", d.description);
        field("manufacturer:", d.manufacturer);
        field("serial:      ", d.serialNumber);
        field("usb id:      ", UsbIds(d));
    }
    out += QStringLiteral("\nPaste into the [Ports] section of %1:\n[Ports]\n").arg(settingsFile);
    // Numbers are clamped to kPortCount. With 8 devices, i = 0 to 5 give COM1 to COM6, and i = 6
    // and 7 also give COM6 but are prefixed with ";", which comments them out in the settings
    // file.
    for (qsizetype i = 0; i < devices.size(); ++i) {
        // Only six entries fit the port list; the rest are offered commented out.
        const QString line = QStringLiteral("COM%1=%2\n").arg(qMin<qsizetype>(i + 1, kPortCount)).arg(MappingPath(devices[i]));
        out += i < kPortCount ? line : QStringLiteral(";") + line;
    }
    return out + RemoteReport(remotes);
}

} // namespace quillon
