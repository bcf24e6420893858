#pragma once
// Where quillon-batch finds its plans and what --plan, --list-plans and --show-plan do. The
// reading and judging are gsm/plan's (PlanFile.h); here only the files: the bundled plans in
// share/quillon/plans beside the program (installed, or under the build folder), or a file named.

#include "gsm/plan/ModuleTestPlan.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace quillon::batch {

/// The built-in plan as the plan named "classic": the window's speed walk written out.
moduletest::Plan Classic();

/// The folders of bundled plans, in the order searched.
QStringList PlanFolders();

/// The plan `nameOrFile` names: "classic" the built-in one, a name a bundled plan (NAME.toml in a
/// plan folder), else a file. Empty with `*error` set ("file:line: key: message") when it cannot be
/// read or is refused.
std::optional<moduletest::Plan> LoadPlan(const QString &nameOrFile, QString *error);

/// One line per plan: name, version, description and where it is (refused files with why).
QStringList PlanList();

/// The text --show-plan writes: the built-in plan as a file for "classic", else the file itself.
std::optional<QString> PlanText(const QString &nameOrFile, QString *error);

struct PlanOptions {
    QCommandLineOption plan{QStringLiteral("plan"),
                            QStringLiteral("The test plan: a bundled plan's name or a plan file (default classic, the window's test)."),
                            QStringLiteral("name|file"), QStringLiteral("classic")};
    QCommandLineOption list{QStringLiteral("list-plans"), QStringLiteral("List the bundled plans and end.")};
    QCommandLineOption show{QStringLiteral("show-plan"), QStringLiteral("Write a plan as a plan file and end."),
                            QStringLiteral("name|file")};
    QList<QCommandLineOption> All() const { return {plan, list, show}; }
};

/// Carries out --list-plans or --show-plan (their exit status), or loads --plan into `*plan`
/// (-1: go on; 2 with the refusal on standard error when it cannot be used).
int ApplyPlanOptions(const QCommandLineParser &parser, const PlanOptions &options, moduletest::Plan *plan);

} // namespace quillon::batch
