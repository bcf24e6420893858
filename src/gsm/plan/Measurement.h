#pragma once
// What a plan's measurement gives once a run has read it: the value, its units, the limits it was
// judged against and the verdict. The engine fills these; records keep them as they are, so the
// report can draw a value beside the limits it was judged by even after the plan file changed.

#include <QList>
#include <QString>

#include <optional>

namespace quillon::moduletest {

enum class Verdict { Pass, Marginal, Fail };

/// "pass", "marginal", "fail": the stored and exported spelling.
inline QString VerdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass: return QStringLiteral("pass");
    case Verdict::Marginal: return QStringLiteral("marginal");
    case Verdict::Fail: return QStringLiteral("fail");
    }
    return {};
}

struct MeasurementResult {
    QString name;                  ///< as the plan names it, "rsrp"
    QString value;                 ///< the value as judged (after the conversion), as text
    std::optional<double> number;  ///< the same value when it is a quantity (units, numeric limits or a
                                   ///< conversion); none for digits that name something (an ICCID)
    QString units;                 ///< "dBm"; empty for a text value
    std::optional<double> low;     ///< numeric limits; absent when the plan sets none
    std::optional<double> high;
    double marginal = 0;           ///< width of the marginal band inside each numeric limit
    QString limits;                ///< every limit as one readable text, "-110 … -50 (marginal 5)"
    Verdict verdict = Verdict::Fail;
    QString diagnosis;             ///< for a failing (or unread) measurement: the plan's text
};

/// Which plan a run followed: its name and version as written, and a hash of the file's text
/// (SHA-256, hex), so two files with the same name and version are told apart.
struct PlanIdentity {
    QString name;
    QString version;
    QString hash;
};

} // namespace quillon::moduletest
