#pragma once
// One run of the module test as it is kept: who was tested, where, how it ended and what was
// said on the line. The caller (the window, the batch tester) fills it while the run goes and
// hands it to RecordStore::Store once the run has ended, however it ended.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillon::records {

enum class Outcome {
    Passed,   // every check passed
    Failed,   // a check failed; diagnosis holds the exact text the window showed
    CutShort, // the run stopped before a verdict; diagnosis says why (port closed, device lost…)
};

/// "pass", "fail", "cut": the stored and exported spelling, also the tool's --result values.
QString OutcomeName(Outcome outcome);
/// The outcome spelled by OutcomeName; false when `name` is none of them.
bool OutcomeFromName(const QString &name, Outcome *outcome);

enum class ImeiCheck {
    None,            // no IMEI was read
    Valid,           // 15 digits, Luhn check digit right
    WrongCheckDigit, // 15 digits, check digit wrong: a typo in the module's factory data
    Malformed,       // not 15 decimal digits (an echo cut off, noise)
};

/// "none", "valid", "wrong-check-digit", "malformed".
QString ImeiCheckName(ImeiCheck check);
bool ImeiCheckFromName(const QString &name, ImeiCheck *check);

/// The Luhn check digit (0..9) for `digits`, a string of decimal digits that does not yet carry
/// it (14 for an IMEI); -1 when `digits` is empty or holds anything but 0-9.
int LuhnCheckDigit(QStringView digits);

/// Whether the last digit of `digits` is the Luhn check digit of the digits before it; false
/// for fewer than two digits or any character but 0-9.
bool LuhnValid(QStringView digits);

/// Classifies an IMEI as read from the module (empty = none read).
ImeiCheck CheckImei(QStringView imei);

/// The warning kept with a record whose IMEI is not valid, naming the digit that was expected;
/// empty for None and Valid.
QString ImeiWarning(QStringView imei, ImeiCheck check);

/// The bench a record of this machine names: its host name. Filled once, when the record
/// begins, so what is printed and what is stored say the same.
QString LocalBench();

enum class MeasurementVerdict { Pass, Marginal, Fail };

/// "pass", "marginal", "fail": the stored and exported spelling.
QString MeasurementVerdictName(MeasurementVerdict verdict);
bool MeasurementVerdictFromName(const QString &name, MeasurementVerdict *verdict);

/// One value a plan's step read, with the limits it was judged by: kept as judged, so a later
/// change of the plan file does not change what the record says.
struct Measurement {
    QString name;                 // as the plan names it, "rsrp"
    QString value;                // as judged (after the conversion), as text
    std::optional<double> number; // the same value when it is a number
    QString units;                // "dBm"; empty for a text value
    std::optional<double> low;    // numeric limits; absent when the plan sets none
    std::optional<double> high;
    double marginal = 0;          // width of the marginal band inside each numeric limit
    QString limits;               // every limit as one readable text
    MeasurementVerdict verdict = MeasurementVerdict::Fail;
    QString diagnosis;            // for a failing (or unread) measurement: the plan's text

    bool operator==(const Measurement &) const = default;
};

struct RunRecord {
    QUuid runId;
    QDateTime startedAt;  // kept in UTC, milliseconds
    QDateTime endedAt;
    qint64 durationMs = 0; // measured on a monotonic clock by the caller

    QString bench;        // host name of the bench (Begin fills it; Store too when left empty)
    QString portEntry;    // the port list's entry, "COM3"
    QString devicePath;   // what the entry led to, "/dev/ttyUSB2" or "simulator"
    int usbVendorId = -1; // -1: not reported by the system
    int usbProductId = -1;
    QString manufacturer;
    QString serialNumber;

    int answeredSpeed = 0;  // bps of the attempt that got "OK"; 0 when none answered
    int searchAttempts = 0; // attempts the speed search made

    QString imei;           // as read (normally 15 digits); empty when the run never got there
    ImeiCheck imeiCheck = ImeiCheck::None;
    QString warning;        // e.g. the wrong IMEI check digit; empty when all is well
    QString identification; // the ATI reply

    Outcome outcome = Outcome::CutShort;
    QString diagnosis; // Failed: the exact message shown; CutShort: why; Passed: empty
    int endStep = 0;   // step of the module test at which the run ended (1..15)

    // The plan the run followed: name and version as written, SHA-256 of its text (hex).
    // Empty name: the built-in sequence (and every record made before plans existed).
    QString planName;
    QString planVersion;
    QString planHash;
    QList<Measurement> measurements; // in the order the plan reads them

    QString transcript; // the run's log lines, annotations included

    /// A record for a run starting now: a fresh run id, the start time and this bench.
    static RunRecord Begin(const QDateTime &startedAt = QDateTime::currentDateTimeUtc());

    /// Sets the IMEI together with its check and warning.
    void SetImei(const QString &read);

    /// Ends the record: the end time and, when the caller measured none, the duration from the
    /// two times.
    void Finish(Outcome how, const QString &diagnosisText, int step,
                const QDateTime &endedAtTime = QDateTime::currentDateTimeUtc());

    bool operator==(const RunRecord &) const = default;
};

} // namespace quillon::records
