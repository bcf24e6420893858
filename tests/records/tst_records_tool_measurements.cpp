// quillon-records on measurements, run as a process: show lists them, summary gives each one's
// figures and the yield by plan (also of one plan), export --csv gives a column pair per
// measurement and --long a row per measurement, read back by a CSV reader.

#include "records/CsvReader.h"
#include "records/RecordCodec.h"
#include "records/RecordStore.h"
#include "records/SampleRecords.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace quillon::records;
using quillon::test::ReadCsv;
using quillon::test::SampleRecords;

namespace {

// Formats an optional number the way the expected rows need: an empty cell when the value is
// absent, otherwise QString::number's default formatting.
QString Number(const std::optional<double> &n) { return n ? QString::number(*n) : QString(); }

} // namespace

// One database is filled once from m_samples, and every expectation is built from that same list,
// so the tests follow any change to SampleRecords.
class RecordsToolMeasurements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void report_data();
    void report();
    void exportWide();
    void exportLong();

private:
    QByteArray Run(const QStringList &arguments);

    QTemporaryDir m_dir;
    QString m_file;
    QList<RunRecord> m_samples = SampleRecords();
};

void RecordsToolMeasurements::initTestCase()
{
    RecordStore store(m_dir.filePath(QLatin1String(kDatabaseFileName)));
    m_file = store.DatabaseFile();
    QVERIFY(store.StoreAll(m_samples).stored);
}

// --db m_file is always put first. On timeout or a nonzero exit, the arguments, code and stderr
// are logged and empty bytes are returned, so callers fail on empty output rather than on partial
// output.
QByteArray RecordsToolMeasurements::Run(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral(QUILLON_RECORDS_PROGRAM), QStringList {QStringLiteral("--db"), m_file} + arguments);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qWarning() << arguments << p.exitCode() << p.readAllStandardError();
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

void RecordsToolMeasurements::report_data()
{
    QTest::addColumn<QStringList>("arguments");
    // With MultilineOption, ^ and $ anchor at each line, and \s+ absorbs the column padding.
    QTest::addColumn<QStringList>("present"); // patterns, each matching somewhere (^ $ per line)
    QTest::addColumn<QStringList>("absent");

    // Samples 1, 3, 4, 6, 7 follow lte (1.1: 1, 3, 7 passed; 1.0: 4, 6 failed); 2 failed and 5
    // was cut short on the built-in sequence. rsrp = -90 - n; rsrq marginal everywhere; the
    // iccid of odd samples failed without a value.
    const QString id1 = RunIdText(SampleRecords()[0].runId).left(8);
    QTest::newRow("show lists the measurements")
        << QStringList {"show", id1}
        << QStringList {R"(^  1\s+rsrp\s+-91 dBm\s+-110 … -50 \(marginal 5\)\s+pass$)",
                        R"(^  2\s+rsrq\s+-19.5 dB\s+≥ -20 \(marginal 1.5\)\s+marginal$)",
                        R"(^  3\s+firmware\s+EC200U, "R01"\\r\\n=1\+1\s+one of EC200U, "R01"\s+pass$)",
                        R"(^  5\s+iccid\s+-\s+matches \^89\\d\{17,18\}\$\s+fail\s+没有读到SIM卡的ICCID$)",
                        R"(^plan_name:\s+lte$)", R"(^plan_version:\s+1.1$)"}
        << QStringList {};
    QTest::newRow("show of a run without measurements")
        << QStringList {"show", RunIdText(SampleRecords()[1].runId).left(8)}
        << QStringList {R"(^measurements:\n  none$)"} << QStringList {R"(rsrp)"};
    QTest::newRow("summary: every measurement, the yield by plan")
        << QStringList {"summary"}
        << QStringList {R"(^  lte\s+rsrp\s+5\s+-97\s+-94\s+-91\s+dBm\s+0\s+0$)",
                        R"(^  lte\s+rsrq\s+5\s+-19.5\s+-19.5\s+-19.5\s+dB\s+5\s+0$)",
                        R"(^  lte\s+firmware\s+5\s+-\s+-\s+-\s+-\s+0\s+0$)",
                        R"(^  lte\s+iccid\s+3\s+-\s+-\s+-\s+-\s+0\s+3$)",
                        R"(^  lte\s+registration\s+5\s+-\s+-\s+-\s+-\s+0\s+0$)", // a code, not a quantity
                        R"(^  \(built-in\)\s+2\s+0\s+1\s+1\s+0.0 %$)", R"(^  lte 1.0\s+2\s+0\s+2\s+0\s+0.0 %$)",
                        R"(^  lte 1.1\s+3\s+3\s+0\s+0\s+100.0 %$)"}
        << QStringList {};
    QTest::newRow("summary of one plan")
        << QStringList {"summary", "--plan", "lte", "--result", "pass"}
        << QStringList {R"(^Runs:\s+3 \(passed 3)", R"(^  lte\s+rsrp\s+3\s+-97\s+-93\s+-91\s)",
                        R"(^  lte\s+iccid\s+3\s+-\s+-\s+-\s+-\s+0\s+3$)"}
        << QStringList {R"(built-in)", R"(lte 1.0)"};
    QTest::newRow("summary of the built-in sequence")
        << QStringList {"summary", "--plan", ""}
        << QStringList {R"(^Runs:\s+2 \()", R"(^Measurements:\n  none$)"} << QStringList {R"(lte)"};
}

void RecordsToolMeasurements::report()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const QString out = QString::fromUtf8(Run(arguments));
    // Checked first because Run returns empty output on failure, and empty output would let every
    // absent pattern pass.
    QVERIFY(!out.isEmpty());
    for (const QString &pattern : present)
        QVERIFY2(QRegularExpression(pattern, QRegularExpression::MultilineOption).match(out).hasMatch(),
                 qPrintable(pattern + QStringLiteral(" in\n") + out));
    for (const QString &pattern : absent)
        QVERIFY2(!QRegularExpression(pattern, QRegularExpression::MultilineOption).match(out).hasMatch(),
                 qPrintable(pattern + QStringLiteral(" in\n") + out));
}

void RecordsToolMeasurements::exportWide()
{
    // --raw leaves cells unprefixed, so values such as a negative rsrp compare equal to the stored
    // text.
    const QList<QStringList> rows = ReadCsv(Run({QStringLiteral("export"), QStringLiteral("--csv"), QStringLiteral("--raw")}));
    QCOMPARE(rows.size(), m_samples.size() + 1);
    QStringList header = ColumnNames();
    // The transcript column is taken off and put back after the measurement pairs, so it stays
    // last.
    const QString transcriptColumn = header.takeLast();
    header << QStringList {"m.rsrp", "m.rsrp.verdict", "m.rsrq", "m.rsrq.verdict", "m.firmware", "m.firmware.verdict",
                           "m.registration", "m.registration.verdict", "m.iccid", "m.iccid.verdict"}
           << transcriptColumn;
    QCOMPARE(rows[0], header);
    for (qsizetype i = 0; i < m_samples.size(); ++i) {
        const RunRecord &r = m_samples[i]; // oldest first, as stored
        QStringList expected = ToFields(r);
        const QString transcript = expected.takeLast();
        for (const char *name : {"rsrp", "rsrq", "firmware", "registration", "iccid"}) {
            const auto m = std::find_if(r.measurements.cbegin(), r.measurements.cend(),
                                        [&](const Measurement &m) { return m.name == QLatin1String(name); });
            // A run lacking a measurement gets two empty cells, value and verdict; built-in runs
            // get five such pairs.
            expected << (m == r.measurements.cend() ? QString() : m->value)
                     << (m == r.measurements.cend() ? QString() : MeasurementVerdictName(m->verdict));
        }
        QCOMPARE(rows[i + 1], expected << transcript);
    }
}

void RecordsToolMeasurements::exportLong()
{
    // One row per measurement of the lte runs. Ordinals count from 1 within each run, and optional
    // numbers are empty when absent.
    const QList<QStringList> rows = ReadCsv(Run({"export", "--csv", "--long", "--raw", "--plan", "lte"}));
    QCOMPARE(rows.value(0),
             (QStringList {"run_id", "started_at", "port_entry", "imei", "outcome", "plan_name", "plan_version",
                           "ordinal", "name", "value", "number", "units", "low", "high", "marginal", "limits",
                           "verdict", "diagnosis"}));
    QList<QStringList> expected;
    // The loop covers every sample, not only the lte ones; this still matches --plan lte because
    // the built-in runs carry no measurements.
    for (const RunRecord &r : std::as_const(m_samples))
        for (qsizetype i = 0; i < r.measurements.size(); ++i) {
            const Measurement &m = r.measurements[i];
            expected.append({RunIdText(r.runId), TimeText(r.startedAt), r.portEntry, r.imei, OutcomeName(r.outcome),
                             r.planName, r.planVersion, QString::number(i + 1), m.name, m.value, Number(m.number),
                             m.units, Number(m.low), Number(m.high), QString::number(m.marginal), m.limits,
                             MeasurementVerdictName(m.verdict), m.diagnosis});
        }
    // Pins the number of measurements in the samples, so a change to SampleRecords shows up here
    // before the row-by-row comparison.
    QCOMPARE(expected.size(), 23);
    QCOMPARE(rows.mid(1), expected);
}

QTEST_GUILESS_MAIN(RecordsToolMeasurements)
#include "tst_records_tool_measurements.moc"
