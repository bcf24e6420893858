// How long a bundled plan takes to load and check, as quillon-batch does before any port is
// touched: the file read and decoded, then the whole reader (toml++'s parse, every key and
// value checked, every regular expression compiled). Beside it, in the same run, the baseline
// of toml++'s parse alone on the same text, so the share of the checks shows. Median and worst
// of many loads per plan. Prints the figures; asserts nothing.
//
// --plans DIR     the plan folder (default: the source tree's plans/)
// --results FILE  where to write the figures
// QUILLON_BENCH_SCALE below 1 makes fewer loads.

#include "Results.h"

#include "gsm/plan/PlanFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>

#include <toml++/toml.h>

#include <algorithm>
#include <vector>

using namespace quillon;
using namespace quillon::bench;

namespace {

struct Figures {
    double medianMs = 0;
    double worstMs = 0;
};

template <typename F>
Figures Time(int runs, F &&f)
{
    std::vector<double> ms;
    ms.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        f();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const char *name, const QString &fallback) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    const QString folder = option("--plans", QStringLiteral(QUILLON_PLANS_DIR));
    const double scale = qEnvironmentVariableIsSet("QUILLON_BENCH_SCALE") ? qgetenv("QUILLON_BENCH_SCALE").toDouble() : 1.0;
    const int runs = std::max(20, int(500 * scale));

    Results results;
    PrintHeading(QStringLiteral("Plans: load and check (%1 loads each, goal < 10 ms)").arg(runs));
    double worstOfAll = 0;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.toml")}, QDir::Files, QDir::Name)) {
        const QString path = QDir(folder).filePath(name);
        QString text;
        bool ok = false;
        const Figures load = Time(runs, [&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            QStringDecoder utf8(QStringConverter::Utf8);
            text = utf8(file.readAll());
            ok = moduletest::ReadPlan(text, path).plan.has_value();
        });
        const QByteArray bytes = text.toUtf8();
        const Figures parse = Time(runs, [&] {
            const toml::parse_result parsed = toml::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
            (void)parsed;
        });
        const QString key = name.chopped(5);
        PrintFigure(QStringLiteral("%1 (%2 bytes%3): load and check, median").arg(key).arg(bytes.size()).arg(ok ? "" : ", REFUSED"),
                    load.medianMs, QStringLiteral("ms"));
        PrintFigure(QStringLiteral("%1: load and check, worst").arg(key), load.worstMs, QStringLiteral("ms"));
        PrintFigure(QStringLiteral("%1: baseline, toml++ parse alone, median").arg(key), parse.medianMs, QStringLiteral("ms"));
        results.Set(key + QStringLiteral(".load_median_ms"), load.medianMs);
        results.Set(key + QStringLiteral(".load_worst_ms"), load.worstMs);
        results.Set(key + QStringLiteral(".parse_median_ms"), parse.medianMs);
        worstOfAll = std::max(worstOfAll, load.worstMs);
    }
    PrintFigure(QStringLiteral("worst load of any plan"), worstOfAll, QStringLiteral("ms"),
                worstOfAll < 10 ? QStringLiteral("goal < 10 ms met") : QStringLiteral("goal < 10 ms missed"));
    results.Set(QStringLiteral("worst_load_ms"), worstOfAll);
    const QString resultsPath = option("--results", QString());
    if (!resultsPath.isEmpty() && !results.Save(resultsPath))
        return 1;
    return 0;
}
