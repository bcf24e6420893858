// What the user reads about devices: the port list's tool tip, the lines added to the 8002 and
// 8010 open-failure texts, and `quillon --list-ports`, for a fixed device list.

#include "devices/DeviceTexts.h"
#include "support/FixedDevices.h"

#include "serial/SerialComm.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace quillon;
using quillon::test::UsbModem;

// Registering these types lets QTest data columns and QFETCH carry them; a QList of SerialDevice
// or PortHolder needs its element type registered as well.
Q_DECLARE_METATYPE(quillon::PortTarget)
Q_DECLARE_METATYPE(quillon::SerialDevice)
Q_DECLARE_METATYPE(quillon::PortHolder)

namespace {

// The stable name UsbModem is given in several rows; the expected texts quote it wherever the tool
// tip or the [Ports] hint prefers it over the node path.
const QString kById = QStringLiteral("/dev/serial/by-id/usb-Quectel_EC25-if02-port0");
// The one-line form a listed device takes inside the absent-device texts: node path, then
// description, manufacturer, serial and USB id in parentheses. The by-id name is not part of it,
// since the absentDetail row, whose modem has no by-id name, expects the very same line.
const QString kModemLine = QStringLiteral("/dev/ttyACM0（EC25 LTE module，Quectel，序列号 0123456789，USB 2c7c:0125）");

// Only the path is set, so every other field keeps its default; the texts must then show a
// placeholder for each missing fact, or, in the list-ports report, the path alone.
SerialDevice BareSerial(const QString &path)
{
    SerialDevice d;
    d.path = path;
    return d;
}

} // namespace

// Each check pairs a _data table with a slot that fetches one row and compares the whole produced
// string. Any change of wording, separator or line ending in the device texts therefore fails
// here.
class DeviceTextsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows vary the device list and the mapped target; the port label and number stay fixed in
    // toolTip below.
    void toolTip_data()
    {
        QTest::addColumn<QList<SerialDevice>>("devices");
        QTest::addColumn<PortTarget>("target");
        QTest::addColumn<QString>("expected");
        const QList<SerialDevice> modem{UsbModem(QStringLiteral("/dev/ttyACM0"), kById)};
        const QString details = QStringLiteral("描述：EC25 LTE module\n厂商：Quectel\n序列号：0123456789\nUSB：2c7c:0125");
        // The target is the modem's node and the modem has a by-id name, so the details are
        // followed by a stable-name line pointing at it.
        QTest::newRow("mapped node present: what the system reports, and its stable name")
            << modem << PortTarget{QStringLiteral("/dev/ttyACM0"), false}
            << QStringLiteral("COM 2 → /dev/ttyACM0\n") + details + QStringLiteral("\n稳定名称：") + kById;
        // Here the target already is the by-id name: the header shows that name and no stable-name
        // line is added.
        QTest::newRow("mapped by its by-id name")
            << modem << PortTarget{kById, false}
            << QStringLiteral("COM 2 → ") + kById + QLatin1Char('\n') + details;
        QTest::newRow("device without USB facts")
            << QList<SerialDevice>{BareSerial(QStringLiteral("/dev/ttyS0"))} << PortTarget{QStringLiteral("/dev/ttyS0"), false}
            << QStringLiteral("COM 2 → /dev/ttyS0\n描述：（无）\n厂商：（无）\n序列号：（无）\nUSB：（无）");
        // The mapped node is absent while a modem exists. Each present device is listed on a line
        // indented by two spaces. The hint's key COM2 comes from the port number 2, and its value
        // is the modem's by-id name rather than its node.
        QTest::newRow("default node absent, a modem elsewhere: listed with the line to map it")
            << modem << PortTarget{QStringLiteral("/dev/ttyUSB1"), false}
            << QStringLiteral("COM 2 → /dev/ttyUSB1\n未找到设备\n现有设备：\n  ") + kModemLine
                   + QStringLiteral("\n在设置文件 [Ports] 节中映射，例如 COM2=") + kById;
        // With no devices, the list collapses to a single word on the same line, and no mapping
        // hint follows.
        QTest::newRow("nothing present")
            << QList<SerialDevice>{} << PortTarget{QStringLiteral("/dev/ttyUSB1"), false}
            << QStringLiteral("COM 2 → /dev/ttyUSB1\n未找到设备\n现有设备：无");
        // A simulator target (empty path, flag true) yields a fixed text with no label header,
        // even though a modem is present.
        QTest::newRow("simulator") << modem << PortTarget{QString(), true} << QStringLiteral("模拟GSM模块 (simulator)");
    }
    void toolTip()
    {
        QFETCH(QList<SerialDevice>, devices);
        QFETCH(PortTarget, target);
        QFETCH(QString, expected);
        // The label and the number are passed separately: the label heads the text, and the number
        // builds the COMn key in the mapping hint.
        QCOMPARE(PortToolTip(QStringLiteral("COM 2"), 2, target, devices), expected);
    }

    // Remote targets are judged by their address and the connected flag alone; no device list is
    // involved.
    void remoteToolTip_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("expected");
        // The warning line about missing authentication and encryption ends every remote text,
        // including the malformed one.
        const QString plain = QStringLiteral("\n无认证、无加密：只在可信网络或 SSH 隧道中使用");
        QTest::newRow("rfc2217, open")
            << QStringLiteral("rfc2217://rack1:7003") << true
            << QStringLiteral("COM 2 → rfc2217://rack1:7003\n网络端口（RFC 2217）：主机 rack1，端口 7003\n"
                              "速度和 DTR/RTS 经网络设置，DSR/CTS/CD 由服务器报告\n状态：已连接（端口已打开）") + plain;
        // The upper-case scheme is still recognised. The header repeats the address as written,
        // while the host field drops the IPv6 brackets.
        QTest::newRow("raw tcp, IPv6 host, closed")
            << QStringLiteral("TCP://[::1]:4001") << false
            << QStringLiteral("COM 2 → TCP://[::1]:4001\n网络端口（原始 TCP）：主机 ::1，端口 4001\n"
                              "只传字节：速度和控制线由服务器决定，不经本程序设置，线路状态不报告\n状态：未连接") + plain;
        // The port is missing, so the address is invalid: the text shows the accepted forms and
        // leaves out the status line, even though a state is passed.
        QTest::newRow("malformed: how to write one, no state")
            << QStringLiteral("rfc2217://rack1") << false
            << QStringLiteral("COM 2 → rfc2217://rack1\n网络端口地址无效：应为 rfc2217://主机:端口 或 tcp://主机:端口") + plain;
    }
    void remoteToolTip()
    {
        QFETCH(QString, target);
        QFETCH(bool, connected);
        QFETCH(QString, expected);
        // The device list is empty and the connected state comes as a fifth argument, so only the
        // address and that flag can shape the text.
        QCOMPARE(PortToolTip(QStringLiteral("COM 2"), 2, PortTarget{target, false}, {}, connected), expected);
    }

    void absentDetail_data()
    {
        QTest::addColumn<QList<SerialDevice>>("devices");
        QTest::addColumn<QString>("expected");
        // These lines use CRLF, unlike the tool tip's LF, because they are appended to an
        // open-failure message. The example key COM3 comes from port 3, and its value is the first
        // device's node, because this modem has no by-id name. The bare port is listed by path
        // only, and the settings-file path is quoted verbatim.
        QTest::newRow("devices present: listed, and how to map one")
            << QList<SerialDevice>{UsbModem(QStringLiteral("/dev/ttyACM0")), BareSerial(QStringLiteral("/dev/ttyS0"))}
            << QStringLiteral("\r\n\r\n现有的串口设备：\r\n  ") + kModemLine
                   + QStringLiteral("\r\n  /dev/ttyS0\r\n要使用其中一个，在设置文件 /home/u/.config/quillon/quillon.ini 的 [Ports] 节中写入例如 COM3=/dev/ttyACM0，下次打开端口时生效。");
        // With no devices, a single sentence asks the user to check the cable and the driver.
        QTest::newRow("none present")
            << QList<SerialDevice>{}
            << QStringLiteral("\r\n\r\n未找到任何串口设备：请检查设备是否已连接、驱动是否已加载。");
    }
    void absentDetail()
    {
        QFETCH(QList<SerialDevice>, devices);
        QFETCH(QString, expected);
        // Port 3 becomes the COM3 key in the example line; the settings path is echoed into the
        // text unchanged.
        QCOMPARE(AbsentDeviceDetail(3, devices, QStringLiteral("/home/u/.config/quillon/quillon.ini")), expected);
    }

    void busyDetail_data()
    {
        QTest::addColumn<QList<PortHolder>>("holders");
        QTest::addColumn<QList<PortHolder>>("modemManagers");
        QTest::addColumn<QString>("expected");
        // This hint is appended only in rows where the modem manager is involved. It quotes the
        // USB id of the device found at the busy path, which the busyDetail slot supplies through
        // its device list.
        const QString keepOff = QStringLiteral(
            "\r\n系统的调制解调器管理程序 ModemManager 会探测每个新接入的调制解调器。要让它不再占用这个设备：把“2c7c:0125”写入 "
            "/etc/quillon/modem-manager-ignore（每行一个），然后运行 sudo udevadm control --reload && sudo udevadm trigger，再重新插拔设备。");
        // The same holder appears in the running modem-manager list; whether it also holds the
        // port decides between the first two rows.
        const PortHolder mm{812, QStringLiteral("ModemManager")};
        // Another program holds the port: it is named with its PID, and no hint follows, even
        // though a modem manager is running.
        QTest::newRow("another program: named with its PID")
            << QList<PortHolder>{{4711, QStringLiteral("minicom")}} << QList<PortHolder>{mm}
            << QStringLiteral("\r\n\r\n占用该端口的进程：minicom（PID 4711）。");
        QTest::newRow("the modem manager: named, and how to keep it off")
            << QList<PortHolder>{mm} << QList<PortHolder>{mm}
            << QStringLiteral("\r\n\r\n占用该端口的进程：ModemManager（PID 812）。") + keepOff;
        // No holder is visible but a manager runs: it is named as the likely holder, followed by
        // the same hint.
        QTest::newRow("holder hidden, modem manager running: suspected")
            << QList<PortHolder>{} << QList<PortHolder>{mm}
            << QStringLiteral("\r\n\r\n看不到占用该端口的进程；系统的调制解调器管理程序 ModemManager（PID 812）正在运行，很可能是它。") + keepOff;
        // With nothing known, the text suggests a command that includes the busy path itself.
        QTest::newRow("nobody to name")
            << QList<PortHolder>{} << QList<PortHolder>{}
            << QStringLiteral("\r\n\r\n无法查明占用该端口的进程（可用 sudo fuser -v /dev/ttyACM0 查看）。");
    }
    void busyDetail()
    {
        QFETCH(QList<PortHolder>, holders);
        QFETCH(QList<PortHolder>, modemManagers);
        QFETCH(QString, expected);
        // The device list maps the busy path to its USB id, which the keep-off hint quotes.
        const QList<SerialDevice> devices{UsbModem(QStringLiteral("/dev/ttyACM0"))};
        QCOMPARE(BusyDeviceDetail(QStringLiteral("/dev/ttyACM0"), holders, modemManagers, devices), expected);
    }

    void listPorts_data()
    {
        QTest::addColumn<QList<SerialDevice>>("devices");
        QTest::addColumn<QString>("expected");
        // Each device gets its path line, with indented fields only for the facts it has, so the
        // bare port gets none. The paste block numbers COM keys in list order from 1, using the
        // by-id name when present and the node otherwise.
        QTest::newRow("modem with a stable name and a bare port")
            << QList<SerialDevice>{UsbModem(QStringLiteral("/dev/ttyACM0"), kById), BareSerial(QStringLiteral("/dev/ttyS0"))}
            << QStringLiteral("Serial devices found: 2\n\n/dev/ttyACM0\n"
                              "  by-id:        /dev/serial/by-id/usb-Quectel_EC25-if02-port0\n"
                              "  description:  EC25 LTE module\n"
                              "  manufacturer: Quectel\n"
                              "  serial:       0123456789\n"
                              "  usb id:       2c7c:0125\n"
                              "\n/dev/ttyS0\n"
                              "\nPaste into the [Ports] section of /x/quillon.ini:\n[Ports]\n"
                              "COM1=/dev/serial/by-id/usb-Quectel_EC25-if02-port0\nCOM2=/dev/ttyS0\n");
        // With no devices, the report is a single line and has no paste block.
        QTest::newRow("none") << QList<SerialDevice>{}
                              << QStringLiteral("No serial devices found. Is the modem plugged in and its driver loaded?\n");
    }
    void listPorts()
    {
        QFETCH(QList<SerialDevice>, devices);
        QFETCH(QString, expected);
        // The settings path appears only in the paste block's heading.
        QCOMPARE(ListPortsReport(devices, QStringLiteral("/x/quillon.ini")), expected);
    }

    void listPortsNamesNetworkPorts()
    {
        // Each entry holds a port, a target and a failure code. A code of 0 means the server
        // answered, and each other code yields its own server line. Both port-6 entries are
        // listed: the malformed one gets only a one-line correction, yet it is still counted among
        // the six.
        const QList<RemotePort> remotes{{1, QStringLiteral("rfc2217://rack1:7003"), 0},
                                        {3, QStringLiteral("tcp://10.0.0.7:4001"), CommErrorNumber::RemoteRefused},
                                        {4, QStringLiteral("rfc2217://nowhere.invalid:1"), CommErrorNumber::RemoteHostUnknown},
                                        {5, QStringLiteral("rfc2217://rack2:7005"), CommErrorNumber::RemoteTimedOut},
                                        {6, QStringLiteral("tcp://rack2:4006"), CommErrorNumber::PortBusy},
                                        {6, QStringLiteral("tcp://rack2"), CommErrorNumber::PortAbsent}};
        // With no devices there is no paste block, so the network section follows the not-found
        // line directly and ends with the shared security warning.
        QCOMPARE(ListPortsReport({}, QStringLiteral("/x/quillon.ini"), remotes),
                 QStringLiteral("No serial devices found. Is the modem plugged in and its driver loaded?\n"
                                "\nNetwork ports in [Ports]: 6\n"
                                "\nCOM1=rfc2217://rack1:7003\n  host:         rack1\n  port:         7003\n"
                                "  protocol:     RFC 2217 (speed and DTR/RTS set over the network, DSR/CTS/CD reported)\n"
                                "  server:       answers (a connection was made and dropped at once)\n"
                                "\nCOM3=tcp://10.0.0.7:4001\n  host:         10.0.0.7\n  port:         4001\n"
                                "  protocol:     raw TCP (bytes only; speed and lines are the server's)\n"
                                "  server:       refused the connection (no server on that port)\n"
                                "\nCOM4=rfc2217://nowhere.invalid:1\n  host:         nowhere.invalid\n  port:         1\n"
                                "  protocol:     RFC 2217 (speed and DTR/RTS set over the network, DSR/CTS/CD reported)\n"
                                "  server:       host not found\n"
                                "\nCOM5=rfc2217://rack2:7005\n  host:         rack2\n  port:         7005\n"
                                "  protocol:     RFC 2217 (speed and DTR/RTS set over the network, DSR/CTS/CD reported)\n"
                                "  server:       no answer in time\n"
                                "\nCOM6=tcp://rack2:4006\n  host:         rack2\n  port:         4006\n"
                                "  protocol:     raw TCP (bytes only; speed and lines are the server's)\n"
                                "  server:       closed the connection at once (another client holds the port?)\n"
                                "\nCOM6=tcp://rack2\n  not a network target: write rfc2217://HOST:PORT or tcp://HOST:PORT\n"
                                "\nNetwork ports have no authentication or encryption: use a trusted network or an SSH tunnel.\n"));
    }

    void probedServersAnswerOrNot()
    {
        // Only the mapped network targets are asked. An RFC 2217 server must open the
        // negotiation (ser2net does at once); a raw TCP server need only accept.
        QTcpServer greeting;
        // Port 0 lets the system pick a free port; the chosen port is read back through serverPort
        // when the mapping is built.
        QVERIFY(greeting.listen(QHostAddress::LocalHost, 0));
        // Drains every pending connection, so each client that connects gets the opening bytes.
        QObject::connect(&greeting, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *client = greeting.nextPendingConnection())
                client->write("\xff\xfd\x2c"); // DO COM-PORT-OPTION
        });
        QTcpServer busy; // as ser2net when another client holds the port
        QVERIFY(busy.listen(QHostAddress::LocalHost, 0));
        // After the opening bytes, a text line is sent and the connection is closed; the probe
        // must classify this as busy rather than answered (port 5).
        QObject::connect(&busy, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *client = busy.nextPendingConnection()) {
                client->write("\xff\xfd\x2cPort already in use\r\n");
                client->disconnectFromHost();
            }
        });
        // This server accepts connections but never writes. That counts as an answer for raw TCP
        // (port 1), but an RFC 2217 probe to it (port 3) must time out.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        // The port of a server that closes at the end of the inner block, so nothing listens there
        // when port 4 is probed and the connection is refused.
        quint16 closed = 0;
        {
            QTcpServer free;
            QVERIFY(free.listen(QHostAddress::LocalHost, 0));
            closed = free.serverPort();
        }
        // Ports absent from the map get an empty string from value. Port 6 has no port number, so
        // it fails as absent rather than being connected to.
        const QMap<int, QString> mapping{{1, QStringLiteral("tcp://127.0.0.1:%1").arg(silent.serverPort())},
                                         {2, QStringLiteral("rfc2217://127.0.0.1:%1").arg(greeting.serverPort())},
                                         {3, QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.serverPort())},
                                         {4, QStringLiteral("tcp://127.0.0.1:%1").arg(closed)},
                                         {5, QStringLiteral("rfc2217://127.0.0.1:%1").arg(busy.serverPort())},
                                         {6, QStringLiteral("tcp://127.0.0.1")}};
        // The expected list holds exactly ports 1 to 6 in order, so ports whose lookup yields an
        // empty target must produce no entry.
        QList<RemotePort> remotes = MappedRemotePorts([&](int port) { return PortTarget{mapping.value(port), false}; });
        // The limit passed bounds how long the silent RFC 2217 server can keep the test waiting
        // before its entry becomes a timeout.
        ProbeRemotePorts(remotes, 5000);
        QList<std::pair<int, int>> got;
        // Each entry is reduced to its port and failure code, so QCOMPARE compares and prints just
        // those two values.
        for (const RemotePort &p : remotes)
            got.append({p.port, p.failure});
        const QList<std::pair<int, int>> expected{{1, 0},
                                                  {2, 0},
                                                  {3, CommErrorNumber::RemoteTimedOut},
                                                  {4, CommErrorNumber::RemoteRefused},
                                                  {5, CommErrorNumber::PortBusy},
                                                  {6, CommErrorNumber::PortAbsent}};
        QCOMPARE(got, expected);
    }

    void listPortsOffersOnlySixEntries()
    {
        QList<SerialDevice> devices;
        // Seven devices, one more than the six COM keys the paste block offers.
        for (int i = 0; i < 7; ++i)
            devices.append(BareSerial(QStringLiteral("/dev/ttyUSB%1").arg(i)));
        const QString report = ListPortsReport(devices, QStringLiteral("/x/quillon.ini"));
        // The seventh device reuses the last key, COM6, with a leading semicolon, so it appears in
        // the paste block but is commented out.
        QVERIFY(report.endsWith(QStringLiteral("COM6=/dev/ttyUSB5\n;COM6=/dev/ttyUSB6\n")));
    }
};

// Runs under a QCoreApplication, whose event loop is enough for the TCP servers' signals; no
// widgets are built.
QTEST_GUILESS_MAIN(DeviceTextsTest)
#include "tst_device_texts.moc"
