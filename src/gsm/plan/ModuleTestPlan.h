#pragma once
// The module test as data: the speed search, the fixed command sequence with its pauses, the
// checks and their diagnosis texts, and the one numbering of the steps. The engine
// (ModuleTestEngine.h) walks a Plan; the window and the batch tester drive that engine, so a
// change here changes both.

#include "gsm/plan/Measurement.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillon::moduletest {

/// Steps as technicians count them: 1 selects the search's first speed, 2 is the search's
/// attempts, 3 selects that speed again (a failed search ends here), 4..14 are the commands of
/// the sequence, 15 writes the result of a passing run.
inline constexpr int kSelectSpeedStep = 1;
inline constexpr int kSearchStep = 2;
inline constexpr int kSearchEndStep = 3;
inline constexpr int kPassStep = 15;
/// Number of steps a technician counts in a run ("step k of 12"): the search, then steps 4..14.
inline constexpr int kStepCount = 12;
/// The "k" of "step k of 12" for `step`: 1 for the search (1..3), 2..12 for steps 4..14, and
/// 12 for the pass.
int DisplayOrdinal(int step);

/// The window's wait after every command and its receive poll, which the batch tester keeps too.
inline constexpr int kReplyWaitMs = 300;
inline constexpr int kPollMs = 5;

/// The speed search: "AT&F" at each speed, then a pause, until the reply holds "OK".
inline const QString kSearchCommand = QStringLiteral("AT&F");
inline constexpr int kSearchPauseMs = 200;
inline const QString kSearchAnswer = QStringLiteral("OK");

/// How the thread waits after a command.
enum class PauseKind {
    None,
    Delay, ///< events keep running (the window stays open to input)
    Sleep, ///< the thread is blocked
};

/// What a step's reply is checked for.
enum class Check {
    None,
    SimReady,     ///< "+CPIN: READY"
    Registration, ///< none of the searching / denied / not searching statuses
    Imei,         ///< the echo of the IMEI command, followed by the IMEI
};

/// How a command's reply is complete (the batch tester's reply pace; the window waits 300 ms).
enum class ReplyEnd {
    FinalResult, ///< a final result code on a line of its own
    Pattern,     ///< the receive text matches the step's `endPattern`
    FixedWait,   ///< the whole timeout, whatever arrives
};

/// One check on a step's reply: the first that fails gives its diagnosis.
struct TextCheck {
    enum class Kind { Contains, NotContains };
    Kind kind = Kind::Contains;
    QString text;
    QString unless; ///< when the reply holds this text the check is skipped
    QString diagnosis;
    bool operator==(const TextCheck &) const = default;
};

/// The fixed set of conversions from a reply's code to a physical value.
enum class Conversion {
    None,
    CsqRssiDbm,   ///< +CSQ rssi 0..31 → -113 + 2n dBm; 99 not known
    CesqRxlevDbm, ///< +CESQ rxlev 0..63 → -111 + n dBm; 99 not known
    CesqRsrpDbm,  ///< +CESQ rsrp 0..97 → -141 + n dBm; 255 not known
    CesqRsrqDb,   ///< +CESQ rsrq 0..34 → -20 + n/2 dB; 255 not known
    Tenths,       ///< a value given in tenths (-848 → -84.8)
};

/// A value read from a step's reply and judged against limits.
struct MeasurementRule {
    QString name;
    QString pattern; ///< one capturing group: the value
    QString units;
    Conversion conversion = Conversion::None;
    std::optional<double> low;
    std::optional<double> high;
    double marginal = 0; ///< width of the marginal band inside each numeric limit
    std::optional<QString> equals;
    QString matches;     ///< the whole value matches this expression
    QStringList oneOf;
    bool luhn = false;   ///< the value's last digit is its Luhn check digit
    QString command;     ///< read only when this alternative answered; empty: always
    QString diagnosis;   ///< when it fails or is not read; empty: a text made from the limits
    bool operator==(const MeasurementRule &) const = default;
};

/// A step asked again: after `intervalMs`, up to `count` more times, while the reply does not
/// match `until` (or does match `whilePattern`). Neither given: while the checks fail.
struct Retry {
    int count = 0;
    int intervalMs = 0;
    QString until;
    QString whilePattern;
    bool operator==(const Retry &) const = default;
};

struct Step {
    int number = 0; ///< 4..14 in the built-in plan; 4 onwards in any plan
    QString command;
    PauseKind pause = PauseKind::None;
    int pauseMs = 0;
    Check check = Check::None;
    int pauseAfterPassMs = 0; ///< a Delay once the check has passed
    // What a plan file can say beyond the built-in sequence; the defaults are the window's.
    QString name;
    QStringList alternatives; ///< instead of `command`: the first that answers OK
    QString lineEnd = QStringLiteral("\r\n");
    ReplyEnd end = ReplyEnd::FinalResult;
    QString endPattern;
    int timeoutMs = kReplyWaitMs;
    Retry retry;
    QList<TextCheck> checks;
    QList<MeasurementRule> measurements;
    QString imeiPattern;         ///< one group: the IMEI the run reports (after the checks pass)
    bool identification = false; ///< this reply is the module's identification
    QString diagnosis;           ///< when none of the alternatives answers OK
    bool operator==(const Step &) const = default;
};

struct SpeedSearch {
    QString command;
    int pauseMs = 0; ///< a Delay after each attempt's command
    QString answer;  ///< found in the receive text: the module answered at this speed
    QString lineEnd = QStringLiteral("\r\n");
    int timeoutMs = kReplyWaitMs;
    /// The speeds in the order tried; empty: the port's speed list from its entry downwards
    /// (the window's walk). Attempts past the end stay at the last speed.
    QList<int> speeds;
    int attempts = 0;         ///< 0: one per speed
    bool backToFirst = true;  ///< after an answer, back to the first speed (else stay)
    bool operator==(const SpeedSearch &) const = default;
};

/// A whole test: the search, then the steps in order.
struct Plan {
    SpeedSearch search;
    QList<Step> steps;
    PlanIdentity identity; ///< empty name for the built-in plan
    QString description;
    bool operator==(const Plan &other) const
    {
        return search == other.search && steps == other.steps && identity.name == other.identity.name &&
               identity.version == other.identity.version && description == other.description;
    }
};

/// The step a run of `plan` reports once every check passed (15 for the built-in plan).
inline int PassStep(const Plan &plan) { return 4 + int(plan.steps.size()); }

/// The module test as the window has always run it: the search of "AT&F", steps 4 to 14.
const Plan &StandardPlan();
inline constexpr int kImeiLength = 15;
inline const QString kImeiPrefix = QStringLiteral("IMEI: ");

/// Diagnosis texts, exactly as the window shows them.
inline const QString kNoAnswer = QStringLiteral("设备没有反应,检查是否开机");
inline const QString kSimError = QStringLiteral("SIM卡读卡出错，请检查SIM卡");
inline const QString kNoTimelyReply = QStringLiteral("模块没有及时回复，请重新测试下");
inline const QString kRegistering =
    QStringLiteral("正在注册网络，请查检天线连接及SIM是否停机或等5S后再重新初始化");
inline const QString kSuspended = QStringLiteral("SIM卡已停机或没有信号");
inline const QString kImeiError = QStringLiteral("读取IMEI号出错");
/// What a passing run appends after the IMEI text.
inline const QString kPassedTail = QStringLiteral("\n\r测试通过");

/// Judges the receive text after a step's command (and pause): the diagnosis of a failed
/// check, or nothing when the run goes on.
std::optional<QString> Judge(Check check, const QString &receiveText);
/// The built-in checks as a plan writes them: the same verdicts as Judge.
QList<TextCheck> ChecksOf(Check check);
/// The first failing check's diagnosis, or nothing.
std::optional<QString> JudgeChecks(const QList<TextCheck> &checks, const QString &receiveText);

/// "IMEI: " + the 15 characters after the echo "ATD*#06#" and the line ends that follow it
/// (fewer when the text ends sooner); empty when the echo is missing.
QString ImeiTextFrom(const QString &receiveText);

/// The identification reply of "ATI" in a receive text: the lines after the echo up to the
/// final result, trimmed; empty when there is none.
QString IdentificationFrom(const QString &receiveText);
/// The same after the echo of `command`.
QString IdentificationFrom(const QString &receiveText, const QString &command);

/// What became of one run, for whoever shows it or keeps records of runs.
struct RunResult {
    enum class Outcome { Passed, Failed, CutShort };
    Outcome outcome = Outcome::Failed;
    QString diagnosis;      ///< the message to show; empty when no check failed
    QString cutReason;      ///< why the run was cut short
    int endedAtStep = 0;    ///< 3 for the search, 4..14 for a check, 15 once every check passed
    int cutAtStep = 0;      ///< the step the run was at when it was cut short; 0 if it was not
    int attempts = 0;       ///< speed search attempts made
    int answeredBaud = 0;   ///< the speed that answered; 0 when none did
    QString imeiText;       ///< "IMEI: " + the IMEI, which a passing run appends to the receive text
    QString imei;           ///< the 15 characters of the IMEI text, when read
    QString identification; ///< the ATI reply, when read
    PlanIdentity plan;      ///< the plan the run followed; empty name for the built-in one
    QList<MeasurementResult> measurements; ///< in the order the plan reads them
};

/// Told about a run as it goes. Default implementations do nothing.
class RunListener {
public:
    virtual ~RunListener() = default;
    virtual void RunStarted() {}
    /// Speed search attempt `attempt` (1-based) is about to be made at `baud`.
    virtual void AttemptStarted(int /*attempt*/, int /*baud*/) {}
    /// Step `step` (4..14) is about to send its command.
    virtual void StepStarted(int /*step*/, const QString & /*command*/) {}
    virtual void RunEnded(const RunResult & /*result*/) {}
};

} // namespace quillon::moduletest
