// The bundled LTE plans driven by the batch tester's run against the simulated module's models,
// one in-process port per start state, all at once in one event loop under the reply pace: each
// failing state gives its diagnosis at its step, each measurement its verdict. The plans' retry
// intervals are cut to 100 ms (the same retries, in less time); the states that register or
// attach late are timed to it.
#include "batch/ModuleRun.h"
#include "gsm/plan/PlanFile.h"
#include "serial/SimSerialComm.h"
#include "sim/GsmModule.h"
#include "sim/StartOptions.h"

#include <QFile>
#include <QtTest>

#include <memory>
#include <vector>

using namespace quillon;
using namespace quillon::batch;

namespace {

// Loads each bundled plan from its TOML file with the retry intervals cut. It builds one Bench per
// case: a simulated module, an in-process port, and a ModuleRun under the reply pace with that
// plan. All runs start together, and the test waits until a shared counter of Finished signals
// reaches zero. Each result is then matched to its case by index and checked for diagnosis,
// outcome and the listed measurement verdicts. Passing runs must end at PassStep with a 15-digit
// IMEI and their plan's name, and all passing IMEIs must differ.
struct Case {
    const char *plan;
    const char *simOptions;
    QString diagnosis; ///< empty: passes
    const char *verdicts; ///< "name=verdict" of chosen measurements, as read
};

const std::vector<Case> &Cases()
{
    // The order here is the order of the benches, and results are read back by the same index.
    static const std::vector<Case> cases = {
        {"lte", "model=lte", {}, "imei=pass registration=pass rsrp=pass rsrq=pass access_technology=pass"},
        {"lte", "model=lte,sim=absent", "no SIM card", "imei=pass"},
        {"lte", "model=lte,sim=pin", "the SIM card asks for its PIN", "imei=pass"},
        {"lte", "model=lte,register-after=400", {}, "registration=pass"},
        {"lte", "model=lte,creg=0,3", "registration denied by the network", "registration="},
        {"lte", "model=lte,creg=0,2", "not registered after 60 s: still searching", "registration="},
        {"lte", "model=lte,creg=0,0", "not registered on the network", "registration=fail"},
        {"lte", "model=lte,rsrp=-120", "RSRP too weak: check the antenna", "rsrp=fail rsrq=pass"},
        {"lte", "model=lte,rsrp=-107", {}, "rsrp=marginal rsrq=pass"},
        {"lte", "model=lte,rsrq=-18", "RSRQ too low: check the antenna", "rsrp=pass rsrq=fail"},
        {"lte", "model=lte,attach=refused", "not attached to the packet domain", "access_technology=pass"},
        {"lte", "model=lte,firmware=OTHER_V9", {}, "firmware=pass"},
        {"lte", "model=lte,power=off", moduletest::kNoAnswer, ""},
        {"cat1-a", "model=cat1-a", {}, "firmware=pass iccid=pass rsrp=pass serving_rat=pass access_technology=pass"},
        {"cat1-a", "model=cat1-a,rsrp=-120", "RSRP too weak: check the antenna", "rsrp=fail"},
        {"cat1-a", "model=cat1-a,sim=absent", "no SIM card", "imei=pass"},
        {"cat1-b", "model=cat1-b", {}, "firmware=pass iccid=pass rssi=pass system_mode=pass rsrp=pass"},
        {"cat1-b", "model=cat1-b,rsrq=-18", "RSRQ too low: check the antenna", "rsrq=fail"},
        {"cat1-b", "model=cat1-b,attach=refused", "not attached to the packet domain", "access_technology=pass"},
    };
    return cases;
}

moduletest::Plan Plan(const char *name)
{
    // The plans folder and the name form the path, so 'lte' gives the file lte.toml in that
    // folder.
    QFile f(QStringLiteral(QUILLON_PLANS_DIR "/%1.toml").arg(QLatin1String(name)));
    // A file that cannot be read gives an empty plan, which the caller's check on steps rejects.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A plan that does not parse becomes a default-constructed Plan.
    moduletest::Plan plan = moduletest::ReadPlan(QString::fromUtf8(f.readAll()), f.fileName()).plan.value_or(moduletest::Plan());
    for (moduletest::Step &step : plan.steps)
        if (step.retry.count > 0)
            step.retry.intervalMs = 100;
    return plan;
}

QString Verdict(const moduletest::RunResult &r, const QString &name)
{
    for (const moduletest::MeasurementResult &m : r.measurements)
        if (m.name == name)
            return moduletest::VerdictName(m.verdict);
    // The result is empty when the run has no measurement of that name, which is what entries such
    // as 'registration=' require.
    return QString();
}

struct Bench {
    sim::GsmModule module;
    SimSerialComm port{&module};
    std::unique_ptr<ModuleRun> run;
};

} // namespace

class PlansOnSim : public QObject {
    Q_OBJECT
private slots:
    void everyStateItsDiagnosis()
    {
        std::vector<std::unique_ptr<Bench>> benches;
        int running = 0;
        for (const Case &c : Cases()) {
            auto bench = std::make_unique<Bench>();
            QString error;
            const auto options = sim::ParseStartOptionList(QString::fromLatin1(c.simOptions), &error);
            QVERIFY2(options, qPrintable(error));
            QVERIFY(!sim::ApplyStartOptions(bench->module, *options));
            bench->port.SetPortOpen(true);
            const moduletest::Plan plan = Plan(c.plan);
            QVERIFY(!plan.steps.isEmpty());
            bench->run = std::make_unique<ModuleRun>(bench->port, Pace::Reply, nullptr, plan);
            connect(bench->run.get(), &ModuleRun::Finished, this, [&running] { --running; });
            ++running;
            benches.push_back(std::move(bench));
        }
        for (auto &bench : benches)
            bench->run->Start();
        // All runs share one event loop, and the wait ends once every Finished signal has lowered
        // the counter.
        QTRY_COMPARE_WITH_TIMEOUT(running, 0, 60000);

        for (size_t i = 0; i < Cases().size(); ++i) {
            const Case &c = Cases()[i];
            const moduletest::RunResult &r = benches[i]->run->Result();
            const QString where = QStringLiteral("%1 on %2").arg(QLatin1String(c.plan), QLatin1String(c.simOptions));
            QVERIFY2(r.diagnosis == c.diagnosis, qPrintable(where + QStringLiteral(": ") + r.diagnosis));
            // An empty expected diagnosis must go with Passed, and any diagnosis with another
            // outcome.
            QVERIFY2((r.outcome == moduletest::RunResult::Outcome::Passed) == c.diagnosis.isEmpty(), qPrintable(where));
            for (const QString &expected : QString::fromLatin1(c.verdicts).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                // 'rsrp=fail' splits into the name 'rsrp' and the expected verdict 'fail'; section
                // with start 1 takes everything after the first '='.
                const QString name = expected.section(QLatin1Char('='), 0, 0);
                QVERIFY2(Verdict(r, name) == expected.section(QLatin1Char('='), 1), qPrintable(where + QStringLiteral(": ") + expected));
            }
            if (c.diagnosis.isEmpty()) {
                QCOMPARE(r.endedAtStep, benches[i]->run->PassStep());
                QCOMPARE(r.imei.size(), 15);
                QCOMPARE(r.plan.name, QLatin1String(c.plan));
            }
        }
        // Every unit its own IMEI (a passing run reports it).
        QSet<QString> imeis;
        // The set drops duplicates, so its size equals the number of passing runs only if no two
        // of them reported the same IMEI.
        int passed = 0;
        for (const auto &bench : benches)
            if (bench->run->Result().outcome == moduletest::RunResult::Outcome::Passed) {
                ++passed;
                imeis.insert(bench->run->Result().imei);
            }
        QCOMPARE(int(imeis.size()), passed);
        // Six cases have an empty diagnosis and each must pass. The floor also keeps the
        // uniqueness check from holding with few or no IMEIs.
        QVERIFY(passed >= 6);
    }
};

QTEST_GUILESS_MAIN(PlansOnSim)
#include "tst_plans_on_sim.moc"
