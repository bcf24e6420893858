/*
 * Resolves a plan name or path to a Plan. The name "classic" is answered from code and never reads
 * a file. Any other bare name is looked up as NAME.toml in the bundled plan folders, and anything
 * else is taken as a file path. LoadPlan and PlanText share PlanPath for that lookup and ReadText
 * for strict UTF-8 reading, and LoadPlan then hands the text to ReadPlan. PlanList reads every
 * bundled file the same way, so refused files still get a line. ApplyPlanOptions checks
 * --list-plans first, then --show-plan, and only then loads --plan.
 */
#include "batch/PlanLibrary.h"

#include "gsm/plan/PlanFile.h"
#include "serial/Speeds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdio>

namespace quillon::batch {

using namespace moduletest;

namespace {

// The comparison is exact, so "Classic" or "CLASSIC" falls through to the folder and file lookup.
const QString kClassic = QStringLiteral("classic");

// Reads the whole file and decodes it as UTF-8. If the file cannot be opened, or any byte sequence
// is invalid, it fills `*error` with the path in front and returns nullopt, so callers only pass
// the text on. `error` must not be null.
std::optional<QString> ReadText(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8(file.readAll());
    // hasError is checked after the whole buffer is decoded, so one bad sequence anywhere refuses
    // the file instead of leaving replacement characters in the plan text.
    if (utf8.hasError()) {
        *error = QStringLiteral("%1: not UTF-8 text").arg(path);
        return std::nullopt;
    }
    return text;
}

/// The file a name or path stands for; empty when there is none.
QString PlanPath(const QString &nameOrFile)
{
    // A slash or a .toml ending marks a path, so "mine.toml" or "plans/x" skip the folder search.
    // "fast" is tried as <folder>/fast.toml in each folder in order, and the first one that exists
    // wins.
    const bool looksLikeFile = nameOrFile.contains(QLatin1Char('/')) || nameOrFile.endsWith(QLatin1String(".toml"));
    if (!looksLikeFile)
        for (const QString &folder : PlanFolders()) {
            const QString path = QDir(folder).filePath(nameOrFile + QStringLiteral(".toml"));
            if (QFileInfo::exists(path))
                return path;
        }
    // This is reached for paths and for names that no folder holds, so a bare name that exists as
    // a file in the working folder is used as it is. The empty result is what callers treat as "no
    // such plan".
    return QFileInfo::exists(nameOrFile) ? nameOrFile : QString();
}

} // namespace

Plan Classic()
{
    // Built from the full speed table and the module-test speed index, so the classic plan follows
    // whatever serial/Speeds holds.
    return ClassicPlan(QList<int>(kSpeeds.begin(), kSpeeds.end()), kModuleTestSpeedIndex);
}

QStringList PlanFolders()
{
    // Installed: <prefix>/bin/quillon-batch and <prefix>/share/quillon/plans; the build folder
    // has the same shape (bin/ and share/quillon/plans/).
    const QString bin = QCoreApplication::applicationDirPath();
    // Resolved from the program's own folder rather than the working folder, so the bundled plans
    // are found wherever the program is started from. cleanPath folds the "..". Only one folder is
    // returned.
    return {QDir::cleanPath(QDir(bin).absoluteFilePath(QStringLiteral("../share/quillon/plans")))};
}

std::optional<Plan> LoadPlan(const QString &nameOrFile, QString *error)
{
    if (nameOrFile == kClassic)
        return Classic();
    const QString path = PlanPath(nameOrFile);
    if (path.isEmpty()) {
        *error = QStringLiteral("no plan \"%1\": neither a bundled plan (--list-plans) nor a file").arg(nameOrFile);
        return std::nullopt;
    }
    const auto text = ReadText(path, error);
    if (!text)
        return std::nullopt;
    // The path is passed so the refusal text can name the file. On refusal the error is copied out
    // and the empty optional is returned as it is.
    PlanReading reading = ReadPlan(*text, path);
    if (!reading.plan)
        *error = reading.error.Text();
    return reading.plan;
}

QStringList PlanList()
{
    const Plan classic = Classic();
    // The built-in plan comes first and has no file, hence "(built in)" in the last column. The
    // columns are tab-separated: name, version, description, location.
    QStringList lines{QStringLiteral("%1\t%2\t%3\t(built in)").arg(kClassic, classic.identity.version, classic.description)};
    for (const QString &folder : PlanFolders()) {
        const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.toml")}, QDir::Files, QDir::Name);
        for (const QFileInfo &file : files) {
            // "classic" always resolves to the built-in plan, so a classic.toml file would be a
            // plan that LoadPlan never loads.
            if (file.completeBaseName() == kClassic)
                continue; // the built-in plan's copy
            QString error;
            const auto text = ReadText(file.filePath(), &error);
            // An unreadable file gets an empty PlanReading, and the refusal line then shows
            // ReadText's error instead of the reading's. Either way every file gets exactly one
            // line.
            const PlanReading reading = text ? ReadPlan(*text, file.filePath()) : PlanReading{};
            if (reading.plan)
                lines << QStringLiteral("%1\t%2\t%3\t%4").arg(file.completeBaseName(), reading.plan->identity.version,
                                                             reading.plan->description, file.filePath());
            else
                lines << QStringLiteral("%1\t-\trefused: %2").arg(file.completeBaseName(),
                                                                    text ? reading.error.Text() : error);
        }
    }
    return lines;
}

std::optional<QString> PlanText(const QString &nameOrFile, QString *error)
{
    // For "classic" the text is generated by WritePlan, so the built-in plan is shown in plan-file
    // form.
    if (nameOrFile == kClassic)
        return WritePlan(Classic());
    const QString path = PlanPath(nameOrFile);
    if (path.isEmpty()) {
        *error = QStringLiteral("no plan \"%1\": neither a bundled plan (--list-plans) nor a file").arg(nameOrFile);
        return std::nullopt;
    }
    // The file is returned as read and not parsed, so --show-plan also shows files that ReadPlan
    // would refuse.
    return ReadText(path, error);
}

// Returns 0 after --list-plans or a shown plan, 2 after the error is printed to stderr, and -1
// when the caller should go on with `*plan` filled. --plan has the default "classic", so
// parser.value gives that when the option is not set, and LoadPlan always runs when neither of the
// other two options is set.
int ApplyPlanOptions(const QCommandLineParser &parser, const PlanOptions &options, Plan *plan)
{
    QString error;
    if (parser.isSet(options.list)) {
        for (const QString &line : PlanList())
            std::printf("%s\n", qPrintable(line));
        return 0;
    }
    if (parser.isSet(options.show)) {
        const auto text = PlanText(parser.value(options.show), &error);
        if (!text) {
            std::fprintf(stderr, "quillon-batch: %s\n", qPrintable(error));
            return 2;
        }
        const QByteArray bytes = text->toUtf8();
        // fwrite sends exactly the UTF-8 bytes of the text, with no formatting and no added
        // newline.
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return 0;
    }
    const auto loaded = LoadPlan(parser.value(options.plan), &error);
    if (!loaded) {
        std::fprintf(stderr, "quillon-batch: %s\n", qPrintable(error));
        return 2;
    }
    *plan = *loaded;
    return -1;
}

} // namespace quillon::batch
