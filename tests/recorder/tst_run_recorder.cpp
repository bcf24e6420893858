// One run, one record: the recorder fed a run's result and its port's events, without a window
// or a batch station. The record carries the result (a cut short run where it was cut), the port
// and the device the system reports, and a transcript of the run's own traffic that reads back as
// a session log does, cut at its limit under a flood.

#include "recorder/RunRecorder.h"
#include "sessionlog/LogFormat.h"
#include "support/FixedDevices.h"

#include <QTest>

using namespace quillon;
using moduletest::RunResult;
using records::ImeiCheck;
using records::Outcome;
using records::RunRecord;

// Registered so these types can serve as QTest data columns and be read with QFETCH.
Q_DECLARE_METATYPE(quillon::moduletest::RunResult)
Q_DECLARE_METATYPE(quillon::records::Outcome)
Q_DECLARE_METATYPE(quillon::records::ImeiCheck)

namespace {

// FixedDevices lists this path as a USB modem reachable also through kModemById; both names must
// resolve to the same vendor, product and serial.
const QString kModem = QStringLiteral("/dev/ttyUSB0");
const QString kModemById = QStringLiteral("/dev/serial/by-id/usb-Quectel_EC25-if02-port0");

// A port, its device list, a recorder on both, and the records it hands over.
struct Bench {
    // port and devices are declared before recorder and so exist when it is built. The connection
    // is made in the body, after records exists, and collects each record as soon as Recorded is
    // emitted. An empty portEntry lets the recorder name the port itself.
    explicit Bench(const QString &portEntry = {}) : recorder(port, devices, portEntry)
    {
        QObject::connect(&recorder, &RunRecorder::Recorded, [this](const RunRecord &r) { records << r; });
        devices.list << test::UsbModem(kModem, kModemById);
    }
    // Every event carries port number 3 and the current device, so a test sets device before
    // sending Opened.
    void Event(PortEventKind kind, const QByteArray &bytes = {})
    {
        PortEvent e;
        e.kind = kind;
        e.bytes = bytes;
        e.port = 3;
        e.device = device;
        e.settings = QStringLiteral("115200,N,8,1");
        port.Publish(e);
    }
    /// A run from start to `result`, with one exchange on the line.
    void Run(const RunResult &result, const QByteArray &sent = "AT+CPIN?\r\n",
             const QByteArray &received = "\r\n+CPIN: READY\r\n\r\nOK\r\n")
    {
        // Traffic counts only between RunStarted and RunEnded. The tests check records right after
        // RunEnded, so the record is handed over within that call.
        recorder.RunStarted();
        Event(PortEventKind::Sent, sent);
        Event(PortEventKind::Received, received);
        recorder.RunEnded(result);
    }

    QString device = kModem;
    PortActivity port;
    test::FixedDevices devices;
    RunRecorder recorder;
    QList<RunRecord> records;
};

// attempts 1 and 115200 describe a module that answered on the first search; rows change them
// where the case needs it.
RunResult Result(RunResult::Outcome outcome, int endedAt, const QString &diagnosis = {})
{
    RunResult r;
    r.outcome = outcome;
    r.endedAtStep = endedAt;
    r.diagnosis = diagnosis;
    r.attempts = 1;
    r.answeredBaud = 115200;
    return r;
}

} // namespace

class RunRecorderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordCarriesTheResult_data()
    {
        QTest::addColumn<RunResult>("result");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("diagnosis");
        QTest::addColumn<int>("endStep");
        QTest::addColumn<ImeiCheck>("imeiCheck");

        RunResult pass = Result(RunResult::Outcome::Passed, 15);
        pass.imei = QStringLiteral("490154203237518");
        pass.identification = QStringLiteral("QS900");
        QTest::newRow("pass") << pass << Outcome::Passed << QString() << 15 << ImeiCheck::Valid;
        // Same run with only the IMEI's last digit changed: the outcome stays Passed, but the
        // record flags the check digit and carries a warning.
        RunResult wrongDigit = pass;
        wrongDigit.imei = QStringLiteral("490154203237519");
        QTest::newRow("pass, IMEI check digit wrong")
            << wrongDigit << Outcome::Passed << QString() << 15 << ImeiCheck::WrongCheckDigit;
        QTest::newRow("fail at the SIM check")
            << Result(RunResult::Outcome::Failed, 8, moduletest::kSimError) << Outcome::Failed
            << moduletest::kSimError << 8 << ImeiCheck::None;
        // The record copies attempts and the answered speed as they are, 18 and 0 here.
        RunResult noAnswer = Result(RunResult::Outcome::Failed, 3, moduletest::kNoAnswer);
        noAnswer.attempts = 18;
        noAnswer.answeredBaud = 0;
        QTest::newRow("no answer") << noAnswer << Outcome::Failed << moduletest::kNoAnswer << 3 << ImeiCheck::None;
        // The window goes on to a later step's diagnosis after the port closed in step 6.
        RunResult cut = Result(RunResult::Outcome::CutShort, 8, moduletest::kNoTimelyReply);
        cut.cutReason = QStringLiteral("端口被关闭");
        cut.cutAtStep = 6;
        QTest::newRow("cut short in step 6") << cut << Outcome::CutShort << cut.cutReason << 6 << ImeiCheck::None;
        // With no cut step set, the end step is the step the run ended at, 9.
        RunResult stopped = Result(RunResult::Outcome::CutShort, 9);
        stopped.cutReason = QStringLiteral("device lost");
        QTest::newRow("cut short where its runner stopped")
            << stopped << Outcome::CutShort << stopped.cutReason << 9 << ImeiCheck::None;
        // A plan's run: its identity and every measurement, each verdict, as the engine gave them.
        RunResult planned = Result(RunResult::Outcome::Failed, 6, QStringLiteral("没有读到SIM卡的ICCID"));
        planned.plan = {QStringLiteral("lte"), QStringLiteral("1.2"), QStringLiteral("9af2").repeated(16)};
        planned.measurements = {
            {QStringLiteral("rsrp"), QStringLiteral("-85"), -85.0, QStringLiteral("dBm"), -110.0, std::nullopt, 5,
             QStringLiteral("≥ -110 (marginal 5)"), moduletest::Verdict::Pass, {}},
            {QStringLiteral("rsrq"), QStringLiteral("-14"), -14.0, QStringLiteral("dB"), -15.0, -3.0, 2,
             QStringLiteral("-15 … -3 (marginal 2)"), moduletest::Verdict::Marginal, {}},
            {QStringLiteral("iccid"), {}, std::nullopt, {}, std::nullopt, std::nullopt, 0, QStringLiteral("present"),
             moduletest::Verdict::Fail, QStringLiteral("没有读到SIM卡的ICCID")}};
        QTest::newRow("a plan's measurements") << planned << Outcome::Failed << planned.diagnosis << 6 << ImeiCheck::None;
    }

    // Opened before the run gives the recorder the port and device; only the result fields are
    // judged here.
    void recordCarriesTheResult()
    {
        QFETCH(RunResult, result);
        Bench b;
        b.Event(PortEventKind::Opened);
        b.Run(result);
        QCOMPARE(b.records.size(), 1);
        const RunRecord &r = b.records.first();
        QFETCH(Outcome, outcome);
        QFETCH(QString, diagnosis);
        QFETCH(int, endStep);
        QFETCH(ImeiCheck, imeiCheck);
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(r.diagnosis, diagnosis);
        QCOMPARE(r.endStep, endStep);
        QCOMPARE(r.imeiCheck, imeiCheck);
        // Only a wrong check digit yields a warning; every other row must leave it empty.
        QCOMPARE(r.warning.isEmpty(), imeiCheck != ImeiCheck::WrongCheckDigit);
        QCOMPARE(r.imei, result.imei);
        QCOMPARE(r.identification, result.identification);
        QCOMPARE(r.searchAttempts, result.attempts);
        QCOMPARE(r.answeredSpeed, result.answeredBaud);
        // Rows without a plan expect all three plan fields empty, as in the result.
        QCOMPARE(QStringList({r.planName, r.planVersion, r.planHash}),
                 QStringList({result.plan.name, result.plan.version, result.plan.hash}));
        QCOMPARE(r.measurements.size(), result.measurements.size());
        for (qsizetype i = 0; i < r.measurements.size(); ++i) {
            const records::Measurement &kept = r.measurements[i];
            const moduletest::MeasurementResult &read = result.measurements[i];
            // The two verdicts are different enum types, so the record's own verdict is placed
            // into the expected value and the pair is compared by name on the next line.
            QCOMPARE(kept, records::Measurement({read.name, read.value, read.number, read.units, read.low, read.high,
                                                 read.marginal, read.limits, kept.verdict, read.diagnosis}));
            QCOMPARE(records::MeasurementVerdictName(kept.verdict), moduletest::VerdictName(read.verdict));
        }
        // The id and the times do not come from the data rows: the record must supply a non-null
        // id and start no later than it ended.
        QVERIFY(!r.runId.isNull());
        QVERIFY(r.startedAt.isValid() && r.startedAt <= r.endedAt);
    }

    // With no portEntry the record shows "COM 3", built from the events' port number 3; a given
    // entry is kept as is. A device absent from the system's list gets vendor -1 and an empty
    // serial.
    void portAndDevice_data()
    {
        QTest::addColumn<QString>("portEntry");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("unplugDuringRun");
        QTest::addColumn<QString>("recordedEntry");
        QTest::addColumn<int>("vendorId");
        QTest::addColumn<QString>("serialNumber");

        QTest::newRow("the window's port, a USB modem") << QString() << kModem << false << "COM 3" << 0x2c7c << "0123456789";
        QTest::newRow("opened by its by-id name") << QString() << kModemById << false << "COM 3" << 0x2c7c << "0123456789";
        QTest::newRow("unplugged before the run ended") << QString() << kModem << true << "COM 3" << 0x2c7c << "0123456789";
        QTest::newRow("a batch port named by its argument") << "/dev/ttyUSB0" << kModem << false << "/dev/ttyUSB0" << 0x2c7c << "0123456789";
        QTest::newRow("a pseudo-terminal the system does not list") << QString() << "/dev/pts/7" << false << "COM 3" << -1 << "";
        QTest::newRow("the simulated module") << "sim" << "simulator" << false << "sim" << -1 << "";
    }

    void portAndDevice()
    {
        QFETCH(QString, portEntry);
        QFETCH(QString, device);
        QFETCH(bool, unplugDuringRun);
        Bench b(portEntry);
        b.device = device;
        b.Event(PortEventKind::Opened);
        b.recorder.RunStarted();
        // The device leaves the list and Lost arrives before the run ends, yet the row still
        // expects the USB details, so they are taken while the device was listed.
        if (unplugDuringRun) {
            b.devices.list.clear();
            b.Event(PortEventKind::Lost);
        }
        b.recorder.RunEnded(Result(RunResult::Outcome::Failed, 8, moduletest::kSimError));
        QCOMPARE(b.records.size(), 1);
        const RunRecord &r = b.records.first();
        QTEST(r.portEntry, "recordedEntry");
        QCOMPARE(r.devicePath, device);
        QTEST(r.usbVendorId, "vendorId");
        // The product id is expected exactly when the vendor id is known.
        QCOMPARE(r.usbProductId, r.usbVendorId < 0 ? -1 : 0x0125);
        QTEST(r.serialNumber, "serialNumber");
    }

    // The exchange before the first run and the one between runs belong to no record; each
    // transcript holds only its own run's traffic.
    void transcriptIsTheRunsOwnTraffic()
    {
        Bench b;
        b.Event(PortEventKind::Opened);
        b.Event(PortEventKind::Sent, "AT\r\n"); // before the run
        b.Run(Result(RunResult::Outcome::Failed, 8, moduletest::kSimError));
        b.Event(PortEventKind::Sent, "ATI\r\n"); // between runs
        b.Run(Result(RunResult::Outcome::Passed, 15), "ATD*#06#\r\n", "ATD*#06#\r\n\r\n490154203237518\r\n");

        QCOMPARE(b.records.size(), 2);
        // DecodeLog reads the transcript as a session log; errorLine 0 means no line failed to
        // read.
        const DecodedLog first = DecodeLog(b.records[0].transcript.toUtf8());
        QCOMPARE(first.errorLine, 0);
        QCOMPARE(first.sent, QByteArray("AT+CPIN?\r\n"));
        QCOMPARE(first.received, QByteArray("\r\n+CPIN: READY\r\n\r\nOK\r\n"));
        // A recognised reply is explained, as in the session log.
        QVERIFY2(b.records[0].transcript.contains(QStringLiteral("\n# ")), qPrintable(b.records[0].transcript));
        const DecodedLog second = DecodeLog(b.records[1].transcript.toUtf8());
        QCOMPARE(second.sent, QByteArray("ATD*#06#\r\n"));
        // The echoed command is part of what the port received and stays in the transcript
        // unchanged.
        QCOMPARE(second.received, QByteArray("ATD*#06#\r\n\r\n490154203237518\r\n"));
    }

    // 512 chunks of 4096 bytes, 2 MiB in all, each chunk one letter cycling a to z, far past the
    // transcript's limit.
    void floodIsCutAtTheLimit()
    {
        Bench b;
        b.Event(PortEventKind::Opened);
        b.recorder.RunStarted();
        QByteArray flood;
        for (int i = 0; i < 512; ++i) {
            const QByteArray chunk(4096, char('a' + i % 26));
            b.Event(PortEventKind::Received, chunk);
            flood += chunk;
        }
        b.recorder.RunEnded(Result(RunResult::Outcome::Failed, 3, moduletest::kNoAnswer));

        const QByteArray transcript = b.records.first().transcript.toUtf8();
        QVERIFY(transcript.size() <= RunTranscript::kLimitBytes);
        // A transcript under half the limit would fail here, so the cut keeps most of the
        // allowance instead of dropping nearly all of it.
        QVERIFY(transcript.size() > RunTranscript::kLimitBytes / 2);
        QVERIFY(transcript.endsWith("# (transcript cut here: the port sent more than the record keeps)\n"));
        const DecodedLog log = DecodeLog(transcript);
        QCOMPARE(log.errorLine, 0);
        // What survives the cut decodes and is the start of the flood, in order, with nothing
        // skipped.
        QVERIFY(flood.startsWith(log.received));
    }
};

// A QCoreApplication suffices: the recorder runs without a window.
QTEST_GUILESS_MAIN(RunRecorderTest)
#include "tst_run_recorder.moc"
