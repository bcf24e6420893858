// quillon-batch's plans end to end: the classic plan file that --show-plan writes, run with
// --pace fixed against quillon-sim on pseudo-terminals, puts the same bytes on the line as the
// built-in plan, with gaps no shorter than planned, and gives the same verdicts; plan files that
// cannot be used end the program with status 2 before any port is touched; the bundled plans
// are listed.
#include "gsm/plan/PlanFile.h"
#include "support/SimProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using namespace quillon;
using quillon::test::SimProcess;

namespace {

// Runs the batch and simulator programs as child processes and reads what they print. Outgoing
// turns a run's transcript into timed outgoing lines, RunsByPort indexes the --json output by port
// entry, and WriteFile puts plan text into a temporary folder for --plan. The classic test starts
// both batches before waiting on either, so the built-in plan and the file plan run side by side.
// It then pairs each state's results across the two by device name. The other two tests only look
// at exit codes and at the text on stdout or stderr.
const QString kSim = QStringLiteral(QUILLON_SIM_PROGRAM);
const QString kBatch = QStringLiteral(QUILLON_BATCH_PROGRAM);

// One outgoing transcript line: ms is milliseconds since midnight taken from its stamp, and text
// is the direction mark followed by the rest of the line.
struct Line {
    qint64 ms;
    QString text;
};

/// The transcript's lines that went out (commands, speeds), with their times.
QList<Line> Outgoing(const QString &transcript)
{
    // Only lines whose mark after the stamp is '>' or '*' match, and lines with any other mark are
    // skipped. Groups 1 to 4 are the time fields, 5 is the mark and 6 is the rest.
    static const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d (\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d{3}) ([>*]) (.*)$"),
                                         QRegularExpression::MultilineOption);
    QList<Line> lines;
    for (auto it = line.globalMatch(transcript); it.hasNext();) {
        const auto m = it.next();
        // For example, 12:34:56.789 gives ((12*60+34)*60+56)*1000+789 = 45296789 ms. The date is
        // not part of the value, so times only compare within one day.
        const qint64 ms = ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 + m.captured(3).toLongLong()) * 1000 +
                          m.captured(4).toLongLong();
        // The text keeps its mark, so later code can tell commands ('>') from other outgoing lines
        // by the first character.
        lines.append({ms, m.captured(5) + QLatin1Char(' ') + m.captured(6)});
    }
    return lines;
}

// Maps each non-blank stdout line to its port_entry. A later line for the same port replaces an
// earlier one, and a line that is not a JSON object lands as an empty object under the empty key.
QHash<QString, QJsonObject> RunsByPort(const QByteArray &out)
{
    QHash<QString, QJsonObject> runs;
    for (const QByteArray &line : out.split('\n'))
        if (!line.isEmpty()) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            runs.insert(o.value(QStringLiteral("port_entry")).toString(), o);
        }
    return runs;
}

// Writes text to name inside dir and returns the full path. The file is closed when f leaves
// scope, so its bytes are written before the caller uses the path.
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return f.fileName();
}

} // namespace

class BatchPlans : public QObject {
    Q_OBJECT
private slots:
    void classicFileAsTheBuiltInPlan()
    {
        QTemporaryDir dir;
        QProcess show;
        // --show-plan classic must print exactly the bundled classic.toml, so the copy written
        // below is the built-in plan byte for byte.
        show.start(kBatch, {QStringLiteral("--show-plan"), QStringLiteral("classic")});
        QVERIFY(show.waitForFinished(10000));
        QCOMPARE(show.exitCode(), 0);
        const QByteArray classicText = show.readAllStandardOutput();
        QFile bundled(QStringLiteral(QUILLON_PLANS_DIR "/classic.toml"));
        QVERIFY(bundled.open(QIODevice::ReadOnly));
        QCOMPARE(classicText, bundled.readAll());
        const QString classicFile = WriteFile(dir, QStringLiteral("classic-copy.toml"), classicText);
        // The plan is parsed here as well, so the gap check below uses the same steps the program
        // runs.
        const auto plan = moduletest::ReadPlan(QString::fromUtf8(classicText), classicFile).plan;
        QVERIFY(plan);

        // A passing unit and one denied at registration, under the built-in plan and the file at once.
        // Each unit has an IMEI of its own: the passing one gets the same under both plans.
        const QList<QStringList> states = {{QStringLiteral("--imei"), QStringLiteral("fixed")},
                                           {QStringLiteral("--creg"), QStringLiteral("0,3")}};
        std::vector<std::unique_ptr<SimProcess>> sims;
        QList<QProcess *> batches;
        // The first pass uses the built-in plan (no --plan) and the second uses the copy. Each
        // pass starts one simulator per state in order, so sims holds built-in passing, built-in
        // denied, file passing and file denied.
        for (const QStringList &planArguments : {QStringList{}, QStringList{QStringLiteral("--plan"), classicFile}}) {
            QStringList arguments = planArguments + QStringList{QStringLiteral("--pace"), QStringLiteral("fixed"), QStringLiteral("--json"),
                                                                QStringLiteral("--settings"), dir.filePath(QStringLiteral("none.ini"))};
            for (const QStringList &state : states) {
                sims.push_back(std::make_unique<SimProcess>());
                QVERIFY(sims.back()->Start(kSim, state));
                arguments << sims.back()->Device();
            }
            // Both batches start before either is waited on, so the two plans run at once. Each
            // process is parented to the test object and is deleted with it.
            batches << new QProcess(this);
            batches.last()->start(kBatch, arguments);
        }
        QList<QHash<QString, QJsonObject>> runs;
        for (QProcess *batch : batches) {
            QVERIFY(batch->waitForFinished(60000));
            // Each batch has one unit denied at registration, and exit status 1 is what the test
            // requires then.
            QCOMPARE(batch->exitCode(), 1);
            runs << RunsByPort(batch->readAllStandardOutput());
        }
        for (int s = 0; s < states.size(); ++s) {
            // sims[s] is the built-in plan's unit for state s and sims[states.size()+s] is the
            // file plan's unit. With two states, the denied unit is sims[1] and sims[3].
            const QJsonObject builtIn = runs[0].value(sims[size_t(s)]->Device());
            const QJsonObject file = runs[1].value(sims[size_t(states.size() + s)]->Device());
            QVERIFY(!builtIn.isEmpty() && !file.isEmpty());
            for (const char *key : {"outcome", "diagnosis", "end_step", "imei", "identification", "search_attempts", "answered_speed"})
                QCOMPARE(file.value(QLatin1String(key)), builtIn.value(QLatin1String(key)));
            // The file plan must report the name classic and the same hash as the built-in plan,
            // since its text is the same bytes.
            QCOMPARE(file.value(QStringLiteral("plan_name")).toString(), QStringLiteral("classic"));
            QCOMPARE(file.value(QStringLiteral("plan_hash")).toString(), builtIn.value(QStringLiteral("plan_hash")).toString());

            const QList<Line> a = Outgoing(builtIn.value(QStringLiteral("transcript")).toString());
            const QList<Line> b = Outgoing(file.value(QStringLiteral("transcript")).toString());
            QStringList textA, textB;
            for (const Line &l : a)
                textA << l.text;
            for (const Line &l : b)
                textB << l.text;
            // The outgoing lines must match in content and order. Their times are checked
            // separately below.
            QCOMPARE(textB, textA);
            // Each command waits its 300 ms and its pauses before the next goes out, in both.
            QList<int> planned = {moduletest::kReplyWaitMs + plan->search.pauseMs};
            for (const moduletest::Step &step : plan->steps)
                planned << step.timeoutMs + step.pauseMs + step.pauseAfterPassMs;
            int command = 0;
            for (qsizetype i = 0; i + 1 < a.size(); ++i) {
                if (!a[i].text.startsWith(QLatin1Char('>')))
                    continue;
                qsizetype next = i + 1;
                while (next < a.size() && !a[next].text.startsWith(QLatin1Char('>')))
                    ++next;
                if (next == a.size())
                    break;
                // Commands past the end of planned reuse its last entry. For example, with planned
                // {a, b, c}, command 5 needs at least c - 2 ms.
                const int want = planned.at(qMin(command, int(planned.size()) - 1)) - 2; // log stamps are whole ms
                QVERIFY2(a[next].ms - a[i].ms >= want, qPrintable(a[i].text));
                // b is indexed with a's positions, which is valid only because the two texts were
                // found equal above.
                QVERIFY2(b[next].ms - b[i].ms >= want, qPrintable(b[i].text));
                ++command;
            }
            QVERIFY(command >= 6); // the denied unit ends at step 9
        }
    }

    void unusablePlansExitTwoBeforeAnyPort_data()
    {
        QTest::addColumn<QByteArray>("text"); // empty: --plan names a plan that does not exist
        QTest::addColumn<QString>("message");
        // Each message is a fragment that stderr must contain. The written file's name ends in
        // .toml, so '.toml:3:' ties the reported line number to that file.
        QTest::newRow("unknown key") << QByteArray("name = \"x\"\nversion = \"1\"\nbogus = 1\n") << ".toml:3: bogus: unknown key";
        QTest::newRow("syntax") << QByteArray("name = \"x\nversion = 1\n") << ".toml:1: ";
        QTest::newRow("not UTF-8") << QByteArray("name = \"\xff\"\n") << "not UTF-8 text";
        QTest::newRow("no such plan") << QByteArray() << "no plan \"no-such-plan\"";
    }
    void unusablePlansExitTwoBeforeAnyPort()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // Empty text means no file is written and the bare name is passed as the plan, which is
        // the 'no such plan' row.
        const QString plan = text.isEmpty() ? QStringLiteral("no-such-plan") : WriteFile(dir, QStringLiteral("bad.toml"), text);
        QProcess batch;
        // The port is a path that does not exist. Exit status 2 without any mention of that path
        // shows the plan was refused before ports were opened.
        batch.start(kBatch, {QStringLiteral("--plan"), plan, QStringLiteral("/dev/quillon-no-such-port")});
        QVERIFY(batch.waitForFinished(10000));
        QCOMPARE(batch.exitCode(), 2);
        const QString err = QString::fromUtf8(batch.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("quillon-no-such-port")), qPrintable(err)); // no port was touched
    }

    void bundledPlansAreListed()
    {
        QProcess batch;
        batch.start(kBatch, {QStringLiteral("--list-plans")});
        QVERIFY(batch.waitForFinished(10000));
        QCOMPARE(batch.exitCode(), 0);
        QStringList names;
        // Each output line starts with a plan name before a tab, and any line containing 'refused'
        // fails the test.
        for (const QString &line : QString::fromUtf8(batch.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QVERIFY2(!line.contains(QStringLiteral("refused")), qPrintable(line));
            names << line.section(QLatin1Char('\t'), 0, 0);
        }
        // The list comparison also checks the order of the four names.
        QCOMPARE(names, QStringList({"classic", "cat1-a", "cat1-b", "lte"}));
    }
};

QTEST_GUILESS_MAIN(BatchPlans)
#include "tst_batch_plans.moc"
