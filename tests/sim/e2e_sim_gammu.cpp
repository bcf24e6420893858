// gammu, a modem client of its own, against quillon-sim: its ten everyday operations, each on a
// unit of its own (all at once: gammu spends some seconds on every connection), with a gammurc
// written here. A pseudo-terminal has no modem lines and gammu gives up when their ioctls fail,
// so it runs with the preload library of tests/support that answers them.
#include "support/SimProcess.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using quillon::test::SimProcess;

namespace {

// One gammu run and what it must leave behind: name is the data row tag, arguments follow "-c
// <rc>" on gammu's command line, and the two text fields are checked against gammu's merged output
// and the simulator's log.
struct Operation {
    const char *name;
    QStringList arguments;
    // Each text is a substring test, so a line can be cut short where the simulator's value may
    // vary.
    QStringList output; ///< texts gammu prints, in any order
    // Left empty, the simulator log is not read for this operation.
    QString simLog;     ///< a text quillon-sim logs, if any
};

// A function-local static built on first use. initTestCase, operation_data and operation all index
// it, so entry i always matches m_units[i], modem%i, gammurc%i and sim%i.log.
const std::vector<Operation> &Operations()
{
    // The date row stops at the minutes because the simulator's clock runs from 08:30:00 while
    // gammu connects. The delete row has no output texts and is checked only by the AT+CMGD=3 line
    // in the simulator log.
    static const std::vector<Operation> operations = {
        {"identify", {QStringLiteral("identify")},
         {QStringLiteral("Manufacturer         : QUILLON"), QStringLiteral("IMEI                 : 352099001761481"),
          QStringLiteral("SIM IMSI             : 460001357924680")}, {}},
        {"security status", {QStringLiteral("getsecuritystatus")}, {QStringLiteral("Nothing to enter.")}, {}},
        {"signal monitor", {QStringLiteral("monitor"), QStringLiteral("1")},
         {QStringLiteral("Signal strength      : -73 dBm"), QStringLiteral("SIM SMS status       : 6 used"),
          QStringLiteral("Network state        : home network"), QStringLiteral("GPRS                 : attached")}, {}},
        {"network info", {QStringLiteral("networkinfo")},
         {QStringLiteral("Network              : 460 00"), QStringLiteral("LAC 1A2B, CID 3C4D"),
          QStringLiteral("Name in phone        : \"CHINA MOBILE\"")}, {}},
        {"date and time", {QStringLiteral("getdatetime")}, {QStringLiteral("Phone time is Mon May 20 08:30:")}, {}},
        {"SMSC", {QStringLiteral("getsmsc")}, {QStringLiteral("Number               : \"+8613800210500\"")}, {}},
        {"send text", {QStringLiteral("sendsms"), QStringLiteral("TEXT"), QStringLiteral("10086"), QStringLiteral("-text"), QStringLiteral("hello")},
         {QStringLiteral("OK, message reference=1")}, QStringLiteral("message 1 sent to 10086: hello")},
        {"send Unicode", {QStringLiteral("sendsms"), QStringLiteral("TEXT"), QStringLiteral("10086"), QStringLiteral("-unicode"), QStringLiteral("-text"), QStringLiteral("你好")},
         {QStringLiteral("OK, message reference=1")}, QStringLiteral("message 1 sent to 10086: 你好")},
        {"list all SMS", {QStringLiteral("getallsms")},
         {QStringLiteral("6 SMS parts in 6 SMS sequences"), QStringLiteral("你好，这是一条测试短信。Hello 123"),
          QStringLiteral("香港 Hi")}, {}},
        {"delete SMS", {QStringLiteral("deletesms"), QStringLiteral("1"), QStringLiteral("3")}, {}, QStringLiteral("> AT+CMGD=3")},
    };
    return operations;
}

// One simulator, the gammu process talking to its link, and the path of that simulator's log.
// QProcess can be neither copied nor moved, so units are kept behind unique_ptr.
struct Unit {
    SimProcess sim;
    QProcess gammu;
    QString logPath;
};

} // namespace

class E2eSimGammu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void operation_data();
    void operation();

private:
    // Holds every link, rc file and log. It lives as long as the test object, so the files outlive
    // initTestCase and are still there for operation().
    QTemporaryDir m_dir;
    // Indexed like Operations(); filled only by initTestCase.
    std::vector<std::unique_ptr<Unit>> m_units;
};

// All the work happens here: every simulator and every gammu is started before any is awaited, so
// gammu's per-connection seconds overlap instead of adding up. The data rows then only read
// results.
void E2eSimGammu::initTestCase()
{
    const QString gammu = QStandardPaths::findExecutable(QStringLiteral("gammu"));
    // A skip in initTestCase skips every row.
    if (gammu.isEmpty())
        QSKIP("gammu is not installed");
    QVERIFY(m_dir.isValid());
    for (size_t i = 0; i < Operations().size(); ++i) {
        auto unit = std::make_unique<Unit>();
        unit->logPath = m_dir.filePath(QStringLiteral("sim%1.log").arg(i));
        const QString link = m_dir.filePath(QStringLiteral("modem%1").arg(i));
        // Each simulator gets the IMEI and clock that the identify and date rows expect.
        QVERIFY(unit->sim.Start(QStringLiteral(QUILLON_SIM_PROGRAM),
                                {QStringLiteral("--link"), link, QStringLiteral("--imei"), QStringLiteral("352099001761481"),
                                 QStringLiteral("--clock"), QStringLiteral("24/05/20,08:30:00+32")},
                                unit->logPath));
        const QString rc = m_dir.filePath(QStringLiteral("gammurc%1").arg(i));
        QFile file(rc);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A minimal gammurc pointing gammu at this unit's link, with the at115200 connection type.
        file.write(QStringLiteral("[gammu]\ndevice = %1\nconnection = at115200\n").arg(link).toUtf8());
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Loads the library that answers the modem-line ioctls the pty cannot.
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUILLON_PTY_MODEM_LINES));
        // A UTF-8 locale keeps gammu's Chinese output in UTF-8, which operation() decodes with
        // fromUtf8.
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        unit->gammu.setProcessEnvironment(env);
        // Merged channels put gammu's error text into the same buffer, so a failure message shows
        // it.
        unit->gammu.setProcessChannelMode(QProcess::MergedChannels);
        unit->gammu.start(gammu, QStringList{QStringLiteral("-c"), rc} + Operations()[i].arguments);
        m_units.push_back(std::move(unit));
    }
    // The waits run one after another, so by the time a later unit is reached its gammu has
    // usually finished already. Each simulator is stopped only after its own gammu has exited.
    for (auto &unit : m_units) {
        // A timeout here fails initTestCase and with it every row.
        QVERIFY(unit->gammu.waitForFinished(30000));
        unit->sim.Stop();
    }
}

void E2eSimGammu::operation_data()
{
    // One row per operation, tagged with its name and carrying only its index into Operations()
    // and m_units.
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < Operations().size(); ++i)
        QTest::newRow(Operations()[i].name) << int(i);
}

void E2eSimGammu::operation()
{
    QFETCH(int, index);
    const Operation &op = Operations()[size_t(index)];
    Unit &unit = *m_units[size_t(index)];
    // gammu has already finished, so readAll returns everything it printed, errors included.
    const QString output = QString::fromUtf8(unit.gammu.readAll());
    // Exit status and code are checked first, and gammu's whole output goes into the failure
    // message.
    QVERIFY2(unit.gammu.exitStatus() == QProcess::NormalExit && unit.gammu.exitCode() == 0,
             qPrintable(QStringLiteral("exit %1: %2").arg(unit.gammu.exitCode()).arg(output)));
    for (const QString &text : op.output)
        QVERIFY2(output.contains(text), qPrintable(QStringLiteral("\"%1\" missing in:\n%2").arg(text, output)));
    // For example, "send text" passes only if the log contains "message 1 sent to 10086: hello".
    // Only the last 2000 characters of the log are shown on failure.
    if (!op.simLog.isEmpty()) {
        const QString log = QString::fromUtf8(unit.sim.RawLog());
        QVERIFY2(log.contains(op.simLog), qPrintable(log.right(2000)));
    }
}

// A non-GUI application object, which the QProcess instances need.
QTEST_GUILESS_MAIN(E2eSimGammu)
#include "e2e_sim_gammu.moc"
