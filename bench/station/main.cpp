// Figures of the station page and the HTML report. Prints them; asserts nothing.
//
// Station: quillon-batch on six in-process simulated ports under the fixed pace (a run of about
// 4 s per unit), rounds alternating without --serve and with --serve and ten WebSocket clients
// reading every message; the program's CPU (user + system, from /usr/bin/time) per second of
// its wall time, and each run's duration from its JSON line.
// Report: quillon-records report --html over 100 000 generated records, beside summary over the
// same database; wall time and the file's size.
//
// --rounds N     station rounds of each kind (default 5)
// --records N    records for the report (default 100000)
// --db FILE      the generated database: kept there, and reused when it exists
// --baseline P   also time the report of an older quillon-records P on a schema-2 copy, in turn

#include "Results.h"

#include "records/RecordStore.h"
#include "support/ReportRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebSocket>

#include <algorithm>
#include <memory>
#include <vector>

using namespace quillon;
using namespace quillon::bench;

namespace {

// One run of the batch program. The CPU figure is user plus system seconds and the wall figure is
// the elapsed seconds, both as /usr/bin/time wrote them. runMs holds one entry per JSON line on
// stdout. messages counts text frames across every client socket of the run.
struct Round {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    QList<double> runMs;
    qint64 messages = 0;
};

// An empty list gives 0 instead of a division by zero. For example, {2, 4} gives 3.
double Mean(const QList<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.isEmpty() ? 0 : sum / double(values.size());
}

// Wraps the batch program in /usr/bin/time, which writes "%U %S %e" to a file. The six "sim"
// arguments give six simulated ports. With serve, "--serve 0" is passed and the page's port is
// read back from the line the program prints on stderr.
Round Station(const QString &settings, bool serve, int clients)
{
    // The file sits beside the settings file, so each call overwrites the times of the call before
    // it.
    const QString timeFile = QFileInfo(settings).dir().filePath(QStringLiteral("time.txt"));
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("%U %S %e"), QStringLiteral("-o"), timeFile,
                          QStringLiteral(QUILLON_BATCH_PROGRAM), QStringLiteral("--settings"), settings,
                          QStringLiteral("--json"), QStringLiteral("--pace"), QStringLiteral("fixed")};
    if (serve)
        arguments << QStringLiteral("--serve") << QStringLiteral("0");
    for (int i = 0; i < 6; ++i)
        arguments << QStringLiteral("sim");
    QProcess batch;
    batch.start(QStringLiteral("/usr/bin/time"), arguments);
    batch.waitForStarted();
    Round round;
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    if (serve) {
        static const QRegularExpression served(QStringLiteral("station page: http://127\\.0\\.0\\.1:(\\d+)/"));
        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        QRegularExpressionMatch m;
        // The whole stderr gathered so far is matched again on every 20 ms pass, so a line split
        // across two reads still matches once it is complete. The search gives up after 10 s.
        while (!(m = served.match(QString::fromUtf8(err))).hasMatch() && clock.elapsed() < 10000) {
            batch.waitForReadyRead(20);
            err += batch.readAllStandardError();
        }
        for (int i = 0; i < clients; ++i) {
            auto socket = std::make_unique<QWebSocket>();
            // The lambda holds round by reference. The sockets live in this function, so the
            // counting only happens while the loop below processes events. Ten clients each
            // receiving N frames add 10N.
            QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&round](const QString &) { ++round.messages; });
            socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(m.captured(1))));
            sockets.push_back(std::move(socket));
        }
    }
    // Events are processed while waiting so the sockets can connect and receive. The short
    // waitForFinished keeps the loop from spinning.
    while (batch.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        batch.waitForFinished(5);
    }
    // Each non-empty stdout line is parsed as JSON. A line with no duration_ms adds 0.
    for (const QByteArray &line : batch.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            round.runMs.append(QJsonDocument::fromJson(line).object().value(QStringLiteral("duration_ms")).toDouble());
    QFile file(timeFile);
    file.open(QIODevice::ReadOnly);
    // For example, "1.20 0.30 4.05" gives 1.5 s of CPU and 4.05 s of wall time. With fewer than
    // three fields, both stay 0.
    const QStringList t = QString::fromLatin1(file.readAll()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (t.size() >= 3) {
        round.cpuSeconds = t[0].toDouble() + t[1].toDouble();
        round.wallSeconds = t[2].toDouble();
    }
    return round;
}

// Returns the wall milliseconds from before the start to the exit, process start-up included, with
// a wait of at most 10 minutes. When out is given, it receives the tool's stderr.
double Timed(const QStringList &arguments, QString *out = nullptr,
             const QString &program = QStringLiteral(QUILLON_RECORDS_PROGRAM))
{
    QElapsedTimer clock;
    clock.start();
    QProcess tool;
    tool.start(program, arguments);
    tool.waitForFinished(600000);
    if (out)
        *out = QString::fromUtf8(tool.readAllStandardError());
    return double(clock.elapsed());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    int count = 100000;
    QString keptDb;
    QString baseline; // an older quillon-records, timed on a copy of the database at schema 2
    const QStringList args = app.arguments();
    // Options are read as name and value pairs. A name in the last position has no value and is
    // ignored, and any unknown word is stepped over.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--records"))
            count = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--db"))
            keptDb = args[i + 1];
        else if (args[i] == QLatin1String("--baseline"))
            baseline = args[i + 1];
    }
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("quillon.ini"));
    {
        QFile file(settings);
        file.open(QIODevice::WriteOnly);
        // The settings keep the session log disabled, with its folder inside the temporary
        // directory.
        file.write(QStringLiteral("[Log]\r\nFolder=%1\r\nEnabled=0\r\n").arg(dir.filePath(QStringLiteral("logs"))).toUtf8());
    }

    // Giving --rounds 0 skips the station section entirely.
    if (rounds > 0) {
    PrintHeading(QStringLiteral("Station page: six simulated ports, fixed pace, %1 rounds each, alternating").arg(rounds));
    QList<double> cpuPlain, cpuServed, runPlain, runServed, wallPlain, wallServed;
    qint64 messages = 0;
    // Each round runs the plain program and then the served one, so the two kinds interleave in
    // time.
    for (int r = 0; r < rounds; ++r) {
        const Round plain = Station(settings, false, 0);
        const Round served = Station(settings, true, 10);
        // This is the percentage of one core. For example, 0.6 s of CPU over 4 s of wall time
        // gives 15. The 0.001 s floor keeps a missing time file, which leaves the wall time at 0,
        // from dividing by zero.
        cpuPlain.append(plain.cpuSeconds / std::max(plain.wallSeconds, 0.001) * 100);
        cpuServed.append(served.cpuSeconds / std::max(served.wallSeconds, 0.001) * 100);
        wallPlain.append(plain.wallSeconds);
        wallServed.append(served.wallSeconds);
        runPlain += plain.runMs;
        runServed += served.runMs;
        messages += served.messages;
    }
    PrintFigure(QStringLiteral("CPU without --serve"), Mean(cpuPlain), QStringLiteral("% of a core"));
    PrintFigure(QStringLiteral("CPU with --serve, 10 clients"), Mean(cpuServed), QStringLiteral("% of a core"));
    PrintFigure(QStringLiteral("added by the page"), Mean(cpuServed) - Mean(cpuPlain), QStringLiteral("% of a core"));
    PrintFigure(QStringLiteral("run time without --serve (mean)"), Mean(runPlain), QStringLiteral("ms"),
                QStringLiteral("%1 runs").arg(runPlain.size()));
    PrintFigure(QStringLiteral("run time with --serve (mean)"), Mean(runServed), QStringLiteral("ms"),
                QStringLiteral("%1 runs").arg(runServed.size()));
    // These are the longest single runs over all rounds of each kind.
    PrintFigure(QStringLiteral("longest run without / with"), *std::max_element(runPlain.begin(), runPlain.end()),
                QStringLiteral("ms"), QStringLiteral("with: %1 ms").arg(*std::max_element(runServed.begin(), runServed.end())));
    PrintFigure(QStringLiteral("program wall time without / with"), Mean(wallPlain), QStringLiteral("s"),
                QStringLiteral("with: %1 s").arg(Mean(wallServed), 0, 'f', 2));
    // This is the mean per served round, summed over all ten clients.
    PrintFigure(QStringLiteral("messages received by the clients per round"), double(messages) / rounds, QString());
    }

    PrintHeading(QStringLiteral("HTML report over %1 records").arg(count));
    // Without --db, the database lives in the temporary directory and goes away with it.
    const QString db = keptDb.isEmpty() ? dir.filePath(QStringLiteral("records.sqlite")) : keptDb;
    // An existing database is used as it stands, so --records only matters when the file is
    // generated here.
    if (!QFileInfo::exists(db)) {
        records::RecordStore store(db);
        QList<records::RunRecord> batch;
        for (int i = 0; i < count; ++i) {
            batch.append(test::ReportRecord(i, count));
            // Records are stored 2000 at a time, with the last partial batch written at i + 1 ==
            // count. For example, 4500 records go in as 2000, 2000 and 500.
            if (batch.size() == 2000 || i + 1 == count) {
                store.StoreAll(batch);
                batch.clear();
            }
        }
    }
    const QString html = dir.filePath(QStringLiteral("report.html"));
    QString problem;
    // The three runs share report.html, so each one overwrites the file the previous run wrote.
    // Only the full report's stderr is kept, to be printed.
    const double summaryMs = Timed({QStringLiteral("--db"), db, QStringLiteral("summary")});
    const double reportMs = Timed({QStringLiteral("--db"), db, QStringLiteral("report"), QStringLiteral("--html"), html}, &problem);
    const double benchMs = Timed({QStringLiteral("--db"), db, QStringLiteral("report"), QStringLiteral("--html"), html,
                                  QStringLiteral("--bench"), QStringLiteral("bench-1")});
    if (!problem.isEmpty())
        PrintLine(problem);
    PrintFigure(QStringLiteral("summary (baseline)"), summaryMs, QStringLiteral("ms"));
    PrintFigure(QStringLiteral("report --html"), reportMs, QStringLiteral("ms"));
    PrintFigure(QStringLiteral("report --html --bench bench-1"), benchMs, QStringLiteral("ms"));
    // The file measured here is the one the --bench run wrote, since that run came last.
    PrintFigure(QStringLiteral("report file"), double(QFileInfo(html).size()) / 1024.0, QStringLiteral("KiB"),
                QStringLiteral("--bench run; the full report: see above"));
    // The full report is run again only so that its file size can be measured.
    Timed({QStringLiteral("--db"), db, QStringLiteral("report"), QStringLiteral("--html"), html});
    PrintFigure(QStringLiteral("report file (all records)"), double(QFileInfo(html).size()) / 1024.0, QStringLiteral("KiB"));

    if (!baseline.isEmpty()) {
        // The same records as the schema-2 build kept them: measurements without their start
        // time or its index. Both programs in turn, three times each.
        const QString older = dir.filePath(QStringLiteral("schema2.sqlite"));
        // QFile::copy does not overwrite an existing file, so the old copy is removed first.
        QFile::remove(older);
        QFile::copy(db, older);
        {
            // A named connection keeps the default one untouched. The enclosing block destroys d
            // before removeDatabase, which needs no live handle.
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("downgrade"));
            d.setDatabaseName(older);
            d.open();
            QSqlQuery q(d);
            // The index, the started_at column and the version number are taken back to schema 2.
            // VACUUM then shrinks the file so that the size figure below reflects the smaller
            // schema.
            for (const char *sql : {"DROP INDEX IF EXISTS measurements_started",
                                    "ALTER TABLE measurements DROP COLUMN started_at",
                                    "UPDATE schema_version SET version = 2", "VACUUM"})
                q.exec(QString::fromLatin1(sql));
            d.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("downgrade"));
        QList<double> before, olderNow, after;
        const QStringList report {QStringLiteral("report"), QStringLiteral("--html"), html};
        // The three programs take turns within each pass, three passes in all.
        for (int i = 0; i < 3; ++i) {
            before.append(Timed(QStringList {QStringLiteral("--db"), older} + report, nullptr, baseline));
            olderNow.append(Timed(QStringList {QStringLiteral("--db"), older} + report));
            after.append(Timed(QStringList {QStringLiteral("--db"), db} + report));
        }
        // With three sorted values, element [1] is the median.
        std::sort(before.begin(), before.end());
        std::sort(olderNow.begin(), olderNow.end());
        std::sort(after.begin(), after.end());
        PrintHeading(QStringLiteral("report --html, median of 3, in turn"));
        PrintFigure(QStringLiteral("baseline program, schema 2"), before[1], QStringLiteral("ms"));
        PrintFigure(QStringLiteral("this program, schema 2 (read as it is)"), olderNow[1], QStringLiteral("ms"));
        PrintFigure(QStringLiteral("this program, schema 3"), after[1], QStringLiteral("ms"));
        // 1048576 is 1024 × 1024, so these figures are MiB.
        PrintFigure(QStringLiteral("database schema 2 / 3"), double(QFileInfo(older).size()) / 1048576.0, QStringLiteral("MiB"),
                    QStringLiteral("schema 3: %1 MiB").arg(double(QFileInfo(db).size()) / 1048576.0, 0, 'f', 1));
    }
    return 0;
}
