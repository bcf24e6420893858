#pragma once
// Plan files: a module test written as TOML (docs/PLANS.md), read into a Plan and written back.
// Pure: the reader takes the file's text and its name (for the messages), never a file; a file
// that does not parse, names a key it does not know or gives a value it cannot use is refused
// with the file, the line and the key.

#include "gsm/plan/ModuleTestPlan.h"

namespace quillon::moduletest {

struct PlanError {
    QString file;
    int line = 0;   ///< 1-based; 0 when unknown
    QString key;    ///< dotted, "steps[3].retry.count"; empty for a syntax error
    QString message;
    /// "file:line: key: message", as quillon-batch prints it.
    QString Text() const;
};

struct PlanReading {
    std::optional<Plan> plan;
    PlanError error; ///< when there is no plan
};

/// Reads a plan file's text. The plan's identity takes the name and version written in it and
/// the SHA-256 of `text` (its UTF-8 bytes). Steps are numbered from 4.
PlanReading ReadPlan(const QString &text, const QString &fileName);

/// A plan as a plan file's text; ReadPlan gives the same plan back.
QString WritePlan(const Plan &plan);

/// The SHA-256 of `text` (UTF-8), hex.
QString PlanHash(const QString &text);

/// The built-in plan as the file "classic": its speed search written out as the speeds a port
/// with `bauds` tries from entry `startIndex` (the window's walk), named "classic".
Plan ClassicPlan(const QList<int> &bauds, int startIndex);

} // namespace quillon::moduletest
