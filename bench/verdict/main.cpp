// The cost of a verdict that waits for its record's commit. quillon-batch prints a run's verdict
// and JSON line when the record writer says the record is kept (RecordWriter::Kept), no longer when
// the record is handed over. Measured here on the same writer, in one run: the old order (the
// verdict could go out as soon as Store returned) against the new (Store to Kept, delivered on the
// caller's event loop as quillon-batch gets it), for one run at a time and for six ports whose
// runs end at the same moment. Prints the figures; asserts nothing.
//
// --runs N        runs one at a time (default 300); bursts of six: N / 6
// --dir DIR       where the database goes (default: a temporary folder; a real disk, not tmpfs)
// --results FILE  where to write the figures

#include "Results.h"

#include "records/RecordWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

using namespace quillon::bench;
using namespace quillon::records;

namespace {

// A passing run's record, transcript of a passing run's size (about 2 kB).
RunRecord Sample(int n)
{
    RunRecord r = RunRecord::Begin();
    r.portEntry = QStringLiteral("COM%1").arg(1 + n % 6);
    r.devicePath = QStringLiteral("/dev/ttyUSB%1").arg(n % 6);
    r.answeredSpeed = 115200;
    r.searchAttempts = 1;
    r.SetImei(QStringLiteral("352099001761481"));
    r.identification = QStringLiteral("QUILLON\nQS900\nREVISION 01.001");
    QString transcript;
    for (int line = 0; line < 30; ++line)
        transcript += QStringLiteral("08:30:%1.123 > AT+CREG?\\r\\n  < +CREG: 0,1\\r\\n\\r\\nOK\\r\\n\n")
                          .arg(line, 2, 10, QLatin1Char('0'));
    r.transcript = transcript;
    r.Finish(Outcome::Passed, {}, 15);
    return r;
}


// Hands `count` records over at once; returns {ms until Store returned for the last one, ms until
// the last Kept arrived}.
std::pair<double, double> Burst(RecordWriter &writer, int count, int &serial)
{
    QSet<QUuid> waiting;
    QList<RunRecord> records;
    for (int i = 0; i < count; ++i) {
        records.append(Sample(serial++));
        waiting.insert(records.back().runId);
    }
    QEventLoop loop;
    const QMetaObject::Connection kept =
        QObject::connect(&writer, &RecordWriter::Kept, &loop, [&](const QUuid &runId, RecordWriter::KeptIn) {
            waiting.remove(runId);
            if (waiting.isEmpty())
                loop.quit();
        });
    QElapsedTimer timer;
    timer.start();
    for (const RunRecord &r : records)
        writer.Store(r);
    const double handedOver = double(timer.nsecsElapsed()) / 1e6;
    if (!waiting.isEmpty())
        loop.exec();
    const double committed = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(kept);
    return {handedOver, committed};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, const QString &fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const int runs = qMax(6, option(QStringLiteral("--runs"), QStringLiteral("300")).toInt());
    QTemporaryDir scratch(option(QStringLiteral("--dir"), QDir::tempPath()) + QStringLiteral("/quillon-bench-verdict-XXXXXX"));
    Results results;

    PrintHeading(QStringLiteral("Verdict after the commit (RecordWriter, SQLite WAL, synchronous=FULL)"));
    RecordWriter writer(scratch.path(), QString());
    int serial = 0;
    Burst(writer, 1, serial); // creates the database and its schema

    QList<double> handed;
    QList<double> committed;
    for (int i = 0; i < runs; ++i) {
        const auto [h, c] = Burst(writer, 1, serial);
        handed.append(h);
        committed.append(c);
    }
    PrintFigure(QStringLiteral("One run, before: verdict at hand-over, median"), Median(handed), QStringLiteral("ms"));
    PrintFigure(QStringLiteral("One run, after: verdict at commit, median"), Median(committed), QStringLiteral("ms"));
    PrintFigure(QStringLiteral("One run, after: 90th percentile"), Percentile(committed, 0.9), QStringLiteral("ms"));
    PrintFigure(QStringLiteral("One run, after: longest of %1").arg(runs), Percentile(committed, 1.0), QStringLiteral("ms"));

    QList<double> burstHanded;
    QList<double> burstCommitted;
    for (int i = 0; i < runs / 6; ++i) {
        const auto [h, c] = Burst(writer, 6, serial);
        burstHanded.append(h);
        burstCommitted.append(c);
    }
    PrintFigure(QStringLiteral("Six at once, before: last verdict at hand-over, median"), Median(burstHanded),
                QStringLiteral("ms"));
    PrintFigure(QStringLiteral("Six at once, after: last verdict at commit, median"), Median(burstCommitted),
                QStringLiteral("ms"));
    PrintFigure(QStringLiteral("Six at once, after: 90th percentile"), Percentile(burstCommitted, 0.9), QStringLiteral("ms"));
    results.Set(QStringLiteral("verdict.handed_median_ms"), Median(handed));
    results.Set(QStringLiteral("verdict.committed_median_ms"), Median(committed));
    results.Set(QStringLiteral("verdict.committed_p90_ms"), Percentile(committed, 0.9));
    results.Set(QStringLiteral("verdict.six_committed_median_ms"), Median(burstCommitted));
    writer.Close();
    const QString resultsFile = option(QStringLiteral("--results"), {});
    if (!resultsFile.isEmpty())
        results.Save(resultsFile);
    return 0;
}
