// Cost of the test records on this machine: writing one record to SQLite (what a finished run
// costs the window's thread), and, over a generated database of 100 000 records, the summary
// and the list of the latest 50, through the store and through the quillon-records program;
// then the same records again, each with the eight measurements of an LTE plan, beside them.
// Prints the figures; asserts nothing.
//
// --records N     size of the generated database (default 100000)
// --results FILE  where to write the figures
// --keep DIR      generate into DIR and keep it (reused when it already holds the records);
//                 the records with measurements go to DIR/measurements

#include "Results.h"

#include "records/RecordStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>

using namespace quillon::bench;
using namespace quillon::records;

namespace {

// Generated picks one of these six texts uniformly with random.bounded(6); entry 5 is recognised
// by comparing text, not by index, so a copy of it anywhere else in the array would also get the
// no-answer shape (speed 0, 18 search attempts, end step 3).
const QString kDiagnoses[] = {
    QStringLiteral("SIM卡读卡出错，请检查SIM卡"),
    QStringLiteral("模块没有及时回复，请重新测试下"),
    QStringLiteral("正在注册网络，请查检天线连接及SIM是否停机或等5S后再重新初始化"),
    QStringLiteral("SIM卡已停机或没有信号"),
    QStringLiteral("读取IMEI号出错"),
    QStringLiteral("设备没有反应,检查是否开机"),
};

QString Imei(quint64 serial)
{
    // Eight fixed digits, then the serial modulo 1 000 000, zero-padded to six: serial 42 gives
    // "000042" and serial 1234567 gives "234567". The Luhn digit over those 14 digits makes 15
    // characters, and serials 1 000 000 apart get the same IMEI.
    const QString body = QStringLiteral("35693803%1").arg(serial % 1000000, 6, 10, QLatin1Char('0'));
    return body + QString::number(LuhnCheckDigit(body));
}

// A run like the bench sees them: most pass, some units come back after a failure, transcripts
// of a passing run's size (about 2 kB).
RunRecord Generated(int n, QRandomGenerator &random, const QDateTime &start)
{
    RunRecord r;
    r.runId = QUuid::createUuid();
    // Records sit 7 s apart by index, so n records span n × 7 s after start; main picks start so
    // that the newest one falls just before now.
    r.startedAt = start.addSecs(qint64(n) * 7);
    // Duration falls in 4080…4279 ms, and endedAt is derived from it so the two always agree.
    r.durationMs = 4080 + random.bounded(200);
    r.endedAt = r.startedAt.addMSecs(r.durationMs);
    // The bench name cycles with period 4 and the port fields with period 6, so index n always
    // pairs COMn%6+1 with ttyUSBn%6 and the same serial number (n = 0 gives COM1 and
    // /dev/ttyUSB0).
    r.bench = QStringLiteral("bench-%1").arg(n % 4);
    r.portEntry = QStringLiteral("COM%1").arg(1 + n % 6);
    r.devicePath = QStringLiteral("/dev/ttyUSB%1").arg(n % 6);
    r.usbVendorId = 0x1a86;
    r.usbProductId = 0x7523;
    r.manufacturer = QStringLiteral("wch.cn");
    r.serialNumber = QString::number(100000 + n % 6);
    r.answeredSpeed = 115200;
    r.searchAttempts = 1;
    // Roll 0–87 passes (88 %), 88–96 fails (9 %), and 97–99 is cut short (3 %); 97 takes one text
    // and 98–99 the other.
    const int roll = int(random.bounded(100));
    // This draw happens for every record. About 5 % reuse the IMEI of an earlier unit in 0…n;
    // bounded(n + 1) keeps n = 0 valid. Only passing records store the IMEI.
    const int unit = random.bounded(100) < 5 ? int(random.bounded(quint32(n + 1))) : n; // 5 % retested
    if (roll < 88) {
        r.SetImei(Imei(quint64(unit)));
        r.Finish(Outcome::Passed, {}, 15, r.endedAt);
    } else if (roll < 97) {
        const QString &diagnosis = kDiagnoses[random.bounded(6)];
        if (diagnosis == kDiagnoses[5]) {
            r.answeredSpeed = 0;
            r.searchAttempts = 18;
        }
        r.Finish(Outcome::Failed, diagnosis, diagnosis == kDiagnoses[5] ? 3 : 9, r.endedAt);
    } else {
        r.Finish(Outcome::CutShort, roll == 97 ? QStringLiteral("端口已关闭") : QStringLiteral("设备已断开"), 8,
                 r.endedAt);
    }
    // The same identification text and a 30-line transcript go into every record, whatever its
    // outcome.
    r.identification = QStringLiteral("Manufacturer: KORVEL\r\nModel: MU509\r\nRevision: 11.810.09.00.00\r\n\r\nOK");
    QString transcript;
    for (int line = 0; line < 30; ++line)
        transcript += QStringLiteral("08:30:%1.123 > AT+CREG?\\r\\n  < +CREG: 0,1\\r\\n\\r\\nOK\\r\\n\n")
                          .arg(line, 2, 10, QLatin1Char('0'));
    r.transcript = transcript;
    return r;
}

// The record with what an LTE plan reads: signal figures spread around their limits (a few
// marginal, about 1 % failed), the module's identity as text.
RunRecord WithMeasurements(RunRecord r, QRandomGenerator &random)
{
    r.planName = QStringLiteral("lte");
    r.planVersion = QStringLiteral("1.0");
    // Four characters repeated 16 times give a 64-character hash.
    r.planHash = QStringLiteral("5f1c").repeated(16);
    // Verdict: outside [low, high] fails and gets a diagnosis; within band of either limit is
    // marginal; otherwise it passes. With rsrp limits −115…−50 and band 5, −113 is marginal, −118
    // fails and −80 passes.
    auto numeric = [&](const char *name, double value, const char *units, double low, double high, double band) {
        Measurement m {QLatin1String(name), QString::number(value), value, QLatin1String(units), low, high, band,
                       QStringLiteral("%1 … %2 (marginal %3)").arg(low).arg(high).arg(band), MeasurementVerdict::Pass, {}};
        m.verdict = value < low || value > high                     ? MeasurementVerdict::Fail
                    : value < low + band || value > high - band ? MeasurementVerdict::Marginal
                                                                : MeasurementVerdict::Pass;
        if (m.verdict == MeasurementVerdict::Fail)
            m.diagnosis = QStringLiteral("信号太弱");
        r.measurements.append(m);
    };
    // Text measurements carry no number, units or limits and are always Pass; the limits string is
    // only stored, never checked here.
    auto text = [&](const char *name, const QString &value, const QString &limits) {
        r.measurements.append({QLatin1String(name), value, std::nullopt, {}, std::nullopt, std::nullopt, 0, limits,
                               MeasurementVerdict::Pass, {}});
    };
    // Drawn ranges: rsrp −120…−61, rsrq −20.0…−3.1 in 0.1 steps, rssi −100…−51, sinr −5…24. Each
    // reaches past its low limit only, so failures come from weak values.
    numeric("rsrp", -120 + random.bounded(60), "dBm", -115, -50, 5);
    numeric("rsrq", -20 + random.bounded(170) / 10.0, "dB", -19.5, -3, 1.5);
    numeric("rssi", -100 + random.bounded(50), "dBm", -98, -40, 3);
    numeric("sinr", -5 + random.bounded(30), "dB", -3, 40, 2);
    // With band 0, both 1 and 5 lie inside [1, 5] and neither is within the band, so this
    // measurement always passes.
    numeric("cereg_stat", random.bounded(100) < 90 ? 1 : 5, "", 1, 5, 0);
    text("imei", r.imei, QStringLiteral("check digit"));
    // "8986" plus a draw below 10⁹, zero-padded to 16 digits, gives 20 digits. The five numeric
    // and three text measurements make the eight per run.
    text("iccid", QStringLiteral("8986%1").arg(random.bounded(1000000000), 16, 10, QLatin1Char('0')),
         QStringLiteral("matches ^89\\d{17,18}$"));
    text("firmware", QStringLiteral("EC200UCNAAR03A03M08"), QStringLiteral("equals EC200UCNAAR03A03M08"));
    return r;
}


template <typename F>
QList<double> TimeMs(int times, F &&f)
{
    // Samples are kept in call order, unsorted; Median and Percentile from Results.h reduce them.
    QList<double> ms;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        ms.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return ms;
}

// Wall time of one run of the quillon-records program, process start included.
double ToolMs(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    QElapsedTimer timer;
    timer.start();
    tool.start(program, arguments);
    // Waits up to 120 s. A nonzero exit code returns −1, which then enters the caller's median
    // like any other sample.
    tool.waitForFinished(120000);
    tool.readAllStandardOutput();
    return tool.exitCode() == 0 ? double(timer.nsecsElapsed()) / 1e6 : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, const QString &fallback) {
        // Takes the argument after the flag; a missing flag, or one given last, yields the
        // fallback.
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    // A value that is not a number gives 0, so no records are generated.
    const int records = option(QStringLiteral("--records"), QStringLiteral("100000")).toInt();
    // Created even when --keep is given, but used only without it; it is removed when main
    // returns.
    QTemporaryDir scratch;
    const QString keep = option(QStringLiteral("--keep"), {});
    const QString folder = keep.isEmpty() ? scratch.path() : keep;
    Results results;
    // Seed 13 repeats the same draws from run to run, as long as the order of draws does not
    // change.
    QRandomGenerator random(13);

    PrintHeading(QStringLiteral("Test records (SQLite, WAL, synchronous=FULL)"));
    {
        // A throwaway store keeps the write timing off the large database. The first Store sits
        // outside the timing so that schema creation is not counted.
        QTemporaryDir one;
        const std::unique_ptr<RecordStore> store = RecordStore::Open(one.path());
        store->Store(Generated(0, random, QDateTime::currentDateTimeUtc())); // creates the schema
        int n = 1;
        // n carries on from 1 across the 300 calls, so each timed record gets a fresh index.
        const QList<double> ms = TimeMs(300, [&] {
            store->Store(Generated(n++, random, QDateTime::currentDateTimeUtc()));
        });
        PrintFigure(QStringLiteral("Write one record: median"), Median(ms), QStringLiteral("ms"), QStringLiteral("goal <= 5"));
        PrintFigure(QStringLiteral("Write one record: 90th percentile"), Percentile(ms, 0.9), QStringLiteral("ms"));
        PrintFigure(QStringLiteral("Write one record: longest of 300"), Percentile(ms, 1.0), QStringLiteral("ms"));
        results.Set(QStringLiteral("records.write_median_ms"), Median(ms));
    }

    const std::unique_ptr<RecordStore> store = RecordStore::Open(folder);
    const std::optional<Summary> existing = store->Summarize({});
    // A kept folder that already holds at least records runs is reused as it is. A smaller one is
    // topped up from its run count onward.
    if (!existing || existing->runs < records) {
        // start is recomputed on each run, so topped-up records continue from index existing->runs
        // but on this run's clock.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-qint64(records) * 7);
        QElapsedTimer timer;
        timer.start();
        for (int n = int(existing ? existing->runs : 0); n < records;) {
            QList<RunRecord> batch;
            // Writes in batches of up to 5000 through StoreAll: 100 000 records make 20 batches. n
            // advances in the inner loop.
            for (int i = 0; i < 5000 && n < records; ++i, ++n)
                batch.append(Generated(n, random, start));
            store->StoreAll(batch);
        }
        PrintFigure(QStringLiteral("Generated records"), records, QString(),
                    QStringLiteral("%1 s, %2 MB").arg(double(timer.elapsed()) / 1000, 0, 'f', 1)
                        .arg(double(QFileInfo(store->DatabaseFile()).size()) / 1e6, 0, 'f', 0));
    }

    const QList<double> summary = TimeMs(7, [&] { store->Summarize({}); });
    PrintFigure(QStringLiteral("Summary over %1 records: median of 7").arg(records), Median(summary), QStringLiteral("ms"),
                QStringLiteral("goal <= 300"));
    RecordFilter latest;
    latest.limit = 50;
    const QList<double> list = TimeMs(21, [&] { store->List(latest); });
    PrintFigure(QStringLiteral("Latest 50: median of 21"), Median(list), QStringLiteral("ms"), QStringLiteral("goal <= 50"));
    // Copies the limit of 50 and adds the outcome filter.
    RecordFilter failed = latest;
    failed.outcome = Outcome::Failed;
    PrintFigure(QStringLiteral("Latest 50 failures: median of 21"), Median(TimeMs(21, [&] { store->List(failed); })),
                QStringLiteral("ms"));
    results.Set(QStringLiteral("records.summary_ms"), Median(summary));
    results.Set(QStringLiteral("records.list50_ms"), Median(list));

    // The same records (same seed), each with eight measurements, beside the figures above.
    PrintHeading(QStringLiteral("Test records with measurements (8 per run)"));
    // Kept beside the plain store as a subfolder, so --keep reuses both.
    const std::unique_ptr<RecordStore> measured = RecordStore::Open(QDir(folder).filePath(QStringLiteral("measurements")));
    const std::optional<Summary> existingMeasured = measured->Summarize({});
    if (!existingMeasured || existingMeasured->runs < records) {
        // A fresh generator with the same seed. WithMeasurements draws from it as well, so the
        // records diverge from the plain set after the first one.
        QRandomGenerator again(13);
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-qint64(records) * 7);
        QElapsedTimer timer;
        timer.start();
        for (int n = int(existingMeasured ? existingMeasured->runs : 0); n < records;) {
            QList<RunRecord> batch;
            for (int i = 0; i < 5000 && n < records; ++i, ++n)
                batch.append(WithMeasurements(Generated(n, again, start), again));
            measured->StoreAll(batch);
        }
        PrintFigure(QStringLiteral("Generated records"), records, QString(),
                    QStringLiteral("%1 s, %2 MB").arg(double(timer.elapsed()) / 1000, 0, 'f', 1)
                        .arg(double(QFileInfo(measured->DatabaseFile()).size()) / 1e6, 0, 'f', 0));
    }
    {
        QTemporaryDir one;
        const std::unique_ptr<RecordStore> writer = RecordStore::Open(one.path());
        // Starts at index 0 with no untimed warm-up write, unlike the first block; it continues
        // main's random, not again.
        int n = 0;
        const QList<double> ms = TimeMs(300, [&] {
            writer->Store(WithMeasurements(Generated(n++, random, QDateTime::currentDateTimeUtc()), random));
        });
        PrintFigure(QStringLiteral("Write one record with measurements: median"), Median(ms), QStringLiteral("ms"),
                    QStringLiteral("without: %1").arg(results.Get(QStringLiteral("records.write_median_ms")), 0, 'f', 2));
        results.Set(QStringLiteral("records.measured.write_median_ms"), Median(ms));
    }
    const QList<double> measuredSummary = TimeMs(7, [&] { measured->Summarize({}); });
    PrintFigure(QStringLiteral("Summary over %1 records with measurements: median of 7").arg(records),
                Median(measuredSummary), QStringLiteral("ms"), QStringLiteral("without: %1").arg(Median(summary), 0, 'f', 0));
    RecordFilter lte;
    lte.plan = QStringLiteral("lte");
    lte.outcome = Outcome::Passed;
    PrintFigure(QStringLiteral("Summary of the passed lte runs: median of 7"),
                Median(TimeMs(7, [&] { measured->Summarize(lte); })), QStringLiteral("ms"));
    const QList<double> measuredList = TimeMs(21, [&] { measured->List(latest); });
    PrintFigure(QStringLiteral("Latest 50 with measurements: median of 21"), Median(measuredList), QStringLiteral("ms"),
                QStringLiteral("without: %1").arg(Median(list), 0, 'f', 2));
    // Sums a field from every record so the walk's callback has work to do; plainWalk gives the
    // baseline without measurements.
    qint64 walked = 0;
    const QList<double> plainWalk = TimeMs(3, [&] { store->ForEach({}, [&](const RunRecord &r) { walked += r.endStep; }); });
    const QList<double> walk = TimeMs(3, [&] {
        measured->ForEach({}, [&](const RunRecord &r) { walked += r.measurements.size(); });
    });
    PrintFigure(QStringLiteral("Every record with its measurements (the export's walk): median of 3"), Median(walk),
                QStringLiteral("ms"), QStringLiteral("without: %1").arg(Median(plainWalk), 0, 'f', 0));
    results.Set(QStringLiteral("records.measured.summary_ms"), Median(measuredSummary));
    results.Set(QStringLiteral("records.measured.list50_ms"), Median(measuredList));
    results.Set(QStringLiteral("records.measured.walk_ms"), Median(walk));

    // The program is looked for beside this executable. When it is absent, its figures and result
    // keys are skipped.
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quillon-records"));
    if (QFileInfo::exists(program)) {
        QList<double> toolSummary;
        QList<double> toolList;
        for (int i = 0; i < 5; ++i) {
            // Each of the five rounds runs summary, then list, on the plain database.
            toolSummary.append(ToolMs(program, {QStringLiteral("summary"), QStringLiteral("--db"), store->DatabaseFile()}));
            toolList.append(ToolMs(program, {QStringLiteral("list"), QStringLiteral("--db"), store->DatabaseFile()}));
        }
        PrintFigure(QStringLiteral("quillon-records summary (process): median of 5"), Median(toolSummary),
                    QStringLiteral("ms"));
        PrintFigure(QStringLiteral("quillon-records list (process): median of 5"), Median(toolList), QStringLiteral("ms"));
        results.Set(QStringLiteral("records.tool_summary_ms"), Median(toolSummary));
        results.Set(QStringLiteral("records.tool_list_ms"), Median(toolList));
        QList<double> measuredTool;
        for (int i = 0; i < 5; ++i)
            measuredTool.append(ToolMs(program, {QStringLiteral("summary"), QStringLiteral("--db"), measured->DatabaseFile()}));
        PrintFigure(QStringLiteral("quillon-records summary with measurements (process): median of 5"),
                    Median(measuredTool), QStringLiteral("ms"), QStringLiteral("without: %1").arg(Median(toolSummary), 0, 'f', 0));
        results.Set(QStringLiteral("records.measured.tool_summary_ms"), Median(measuredTool));
    }
    const QString resultsFile = option(QStringLiteral("--results"), {});
    // What Save returns is not checked, and the exit code stays 0.
    if (!resultsFile.isEmpty())
        results.Save(resultsFile);
    return 0;
}
