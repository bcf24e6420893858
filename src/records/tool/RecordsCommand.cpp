/*
 * Carries out the quillon-records command line. RunRecordsCommand parses the arguments into
 * Options and answers --help and --version itself; everything else goes to Run. Run checks which
 * flags go together, builds the RecordFilter and finds the database through the settings file. It
 * then classifies that file before any RecordStore opens it, and hands off to list, show, export,
 * summary, report or sync. A malformed command line is thrown as UsageError from anywhere up to
 * the handoff and caught at the top (status 2); store failures come back as an error text (status
 * 1). Output goes through two Printers over the caller's FILE streams.
 */
#include "RecordsCommand.h"

#include "HtmlReport.h"

#include "MeasurementReport.h"

#include "base/AppInfo.h"
#include "records/RecordCodec.h"
#include "records/RecordStore.h"
#include "records/RecordsFile.h"
#include "sessionlog/LogFormat.h"
#include "settings/IniLocation.h"
#include "settings/PublicMod.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>

#include <utility>

namespace quillon::records {

namespace {

// Status 1: the records could not be read, written or sent. Success returns 0.
constexpr int kExitFailure = 1;
// Also for a file that is not a records database: the command named the wrong file.
constexpr int kExitUsage = 2;
// Applied to list only. Every other command passes 0 to FilterFrom.
constexpr int kDefaultListLimit = 50;

// Written byte for byte by --help. Being a raw string, the "\x1b, \r, \n" in it print as typed.
const char kHelp[] = R"(Usage: quillon-records [OPTIONS] COMMAND [ARGUMENTS]

Every run of the module test is kept as a record (pass, fail or cut short) in
quillon-records.sqlite in the log folder. This tool reads and exports them.

Commands:
  list            The latest runs, newest first (50 unless --limit says otherwise):
                  start time, result, IMEI, port, speed, run id (first 8 characters)
                  and the diagnosis.
  show RUN        Every field of one run, its measurements (value, units, limits,
                  verdict, diagnosis) and its transcript. RUN is the run id or any
                  unique start of it, as list prints it.
  export --csv    All matching runs, oldest first, for other tools. --csv: a header
  export --json   line and one RFC 4180 line per run (UTF-8, CR LF); a text that a
                  spreadsheet would take for a formula (starting with =, +, -, @, a
                  tab or CR, and not a plain number like -95) gets a leading '
                  (--raw: every text as stored); --json: one array of objects.
                  Columns, the same in both:
                    run_id, started_at, ended_at, duration_ms, bench, port_entry,
                    device_path, usb_vendor_id, usb_product_id, manufacturer,
                    serial_number, answered_speed, search_attempts, imei,
                    imei_check, warning, identification, outcome, diagnosis,
                    end_step, plan_name, plan_version, plan_hash, transcript
                  --csv adds, before transcript, two columns per measurement any
                  run has: m.NAME (the value as judged) and m.NAME.verdict
                  (pass|marginal|fail); --json gives each run a "measurements"
                  array (name, value, number, units, low, high, marginal, limits,
                  verdict, diagnosis).
  export --csv --long  One row per measurement instead: run_id, started_at,
                  port_entry, imei, outcome, plan_name, plan_version, ordinal,
                  name, value, number, units, low, high, marginal, limits,
                  verdict, diagnosis (numbers empty when absent).
                  Times are ISO 8601 UTC with milliseconds; USB ids four hex digits
                  (empty or null when unknown); answered_speed in bps, 0 when no
                  speed answered; imei_check none|valid|wrong-check-digit|malformed;
                  outcome pass|fail|cut; diagnosis is the message the window showed
                  (fail) or why the run stopped (cut); plan_name is empty for the
                  built-in sequence; plan_hash the SHA-256 of the plan file's text.
  summary         Runs and their results, pass yield, units tested (distinct IMEIs),
                  failures by diagnosis, runs cut short by reason, the IMEIs tested
                  more than once, the yield by plan, and per measurement of each
                  plan: n, min, median, max, units, marginal and failed counts.
  report --html FILE
                  One HTML file (charts and the figures behind them; nothing
                  outside the file is needed or fetched): yield per day and per
                  bench, failures by diagnosis (Pareto), a histogram of each
                  measurement with its limits and marginal band, the units
                  tested more than once. --bench NAME: only that bench's runs.
  sync            Imports records kept aside while the database could not be
                  written, and sends waiting records to the central database named
                  in the settings file ([Records] Database=postgresql://...).
                  Exit status 1 while any record still waits.

list and show write every control character a module sent as the session log
writes it (\x1b, \r, \n), so no text can steer the terminal or break a line.
They, export and summary only read: a file that is not a records database is
refused (status 2) and left as it was.

Filters (list, export, summary):
  --since DATE    Runs started on or after DATE (YYYY-MM-DD, local time, or an ISO
                  8601 date and time).
  --until DATE    Runs started before the end of DATE (or before that moment).
  --result R      pass, fail or cut.
  --imei IMEI     Runs of that IMEI.
  --plan NAME     Runs that followed the plan NAME ("" the built-in sequence).
  --limit N       At most N runs (list: 50 by default).

Where the records are:
  --db FILE       The records database file itself.
  --settings FILE The settings file (default: the window's quillon.ini, beside this
                  program, or in ~/.config/quillon/ when installed). The log folder
                  is its [Log] Folder= (relative to the settings file); else, when
                  installed, ~/.local/share/quillon/logs; else "logs" beside the
                  settings file (or ~/.local/share/quillon/logs when that cannot
                  be written).

  --help          This text.     --version   The version.

Exit status: 0 done, 1 the records could not be read or sent (or still wait), 2 a
wrong command line or a file that is not a records database.
)";

// Thrown by Parse, ParseDate, FilterFrom, RequireArguments and Run, and caught only in
// RunRecordsCommand, where it becomes status 2.
struct UsageError {
    QString text;
};

// `command` is the first bare word and `arguments` the bare words after it. In `values` a repeated
// option keeps its last value, and `flags` may hold a name twice.
struct Options {
    QString command;
    QStringList arguments;
    QMap<QString, QString> values;
    QStringList flags;
};

// A flag written with "=", e.g. "--csv=1", is in neither list and is refused as "unknown option
// --csv".
const QStringList kValueOptions {"db", "settings", "since", "until", "result", "imei", "plan", "limit", "html", "bench"};
const QStringList kFlagOptions {"csv", "json", "raw", "long", "help", "version"};

Options Parse(const QStringList &args)
{
    Options o;
    // Starts at 1: args[0] is the program name.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        // A lone "--" comes in here and is refused as an unknown option. A lone "-" has size 1, so
        // it is taken as a word.
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            if (arg == QLatin1String("-h")) {
                o.flags.append(QStringLiteral("help"));
                continue;
            }
            if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1)
                throw UsageError {QStringLiteral("unknown option %1").arg(arg)};
            (o.command.isEmpty() ? o.command : o.arguments.emplaceBack()) = arg;
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        // "--since=X" is split at the first "=". "--plan=" gives an empty value, which selects the
        // built-in sequence.
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        const bool inlineValue = eq >= 0;
        if (inlineValue) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        if (kFlagOptions.contains(name) && !inlineValue) {
            o.flags.append(name);
        } else if (kValueOptions.contains(name)) {
            // Without "=", the next argument is taken as the value even if it starts with "--",
            // e.g. "--plan --csv" makes the plan "--csv".
            if (!inlineValue) {
                if (++i >= args.size())
                    throw UsageError {QStringLiteral("--%1 needs a value").arg(name)};
                value = args[i];
            }
            o.values.insert(name, value);
        } else {
            throw UsageError {QStringLiteral("unknown option --%1").arg(name)};
        }
    }
    return o;
}

// Start of the day in local time for a plain date; `endOfDay` moves it to the next day.
QDateTime ParseDate(const QString &text, const QString &option, bool endOfDay)
{
    // Only the exact ten-character YYYY-MM-DD form counts as a whole day. With endOfDay set, the
    // result is local midnight of the following day, so --until takes in all of the given day. Any
    // other text is tried as an ISO date and time.
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (date.isValid() && text.size() == 10)
        return QDateTime(endOfDay ? date.addDays(1) : date, QTime(0, 0)).toUTC();
    // An ISO time without an offset is read as local time; one with an offset keeps it. Either way
    // the result is converted to UTC like the plain date.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (time.isValid())
        return time.toUTC();
    throw UsageError {QStringLiteral("--%1 takes a date like 2026-12-09 or 2026-12-09T14:30, not \"%2\"")
                          .arg(option, text)};
}

// Called before the database is located, so a bad date, result or limit fails with status 2 before
// any file is opened.
RecordFilter FilterFrom(const Options &o, int defaultLimit)
{
    RecordFilter f;
    if (o.values.contains("since"))
        f.since = ParseDate(o.values["since"], "since", false);
    if (o.values.contains("until"))
        f.until = ParseDate(o.values["until"], "until", true);
    if (o.values.contains("result")) {
        Outcome outcome;
        if (!OutcomeFromName(o.values["result"], &outcome))
            throw UsageError {QStringLiteral("--result takes pass, fail or cut, not \"%1\"").arg(o.values["result"])};
        f.outcome = outcome;
    }
    // value() gives an empty string when --imei is absent.
    f.imei = o.values.value("imei");
    // The plan is set only when given, so an empty --plan= still filters to the built-in sequence.
    if (o.values.contains("plan"))
        f.plan = o.values["plan"];
    f.limit = defaultLimit;
    if (o.values.contains("limit")) {
        bool ok = false;
        f.limit = o.values["limit"].toInt(&ok);
        // Text that is not a whole number, and any negative number, is refused; "--limit 0" is
        // accepted.
        if (!ok || f.limit < 0)
            throw UsageError {QStringLiteral("--limit takes a number, not \"%1\"").arg(o.values["limit"])};
    }
    return f;
}


struct Place {
    QString file;
    QString centralUrl;
};

// SetIniFilePath must come first: CentralDatabase and LogFolder read the settings file it names.
// The central URL is read even when --db names the file, so sync still sends to the database named
// in the settings.
Place Locate(const Options &o)
{
    SetIniFilePath(o.values.contains("settings") ? o.values["settings"] : WindowSettingsFile());
    Place place;
    place.centralUrl = settings::CentralDatabase();
    if (o.values.contains("db")) {
        place.file = o.values["db"];
        return place;
    }
    place.file = QDir(settings::LogFolder()).filePath(QLatin1String(kDatabaseFileName));
    return place;
}

// Each call writes the UTF-8 bytes of its text straight to the FILE with fwrite. Line adds one
// "\n".
class Printer
{
public:
    explicit Printer(FILE *f) : m_f(f) {}
    void Line(const QString &text = {}) { Raw((text + QLatin1Char('\n')).toUtf8()); }
    void Raw(const QByteArray &bytes) { std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_f); }

private:
    FILE *m_f;
};

// Stored times are shown in local time to the second.
QString Local(const QDateTime &time) { return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString Percent(qint64 part, qint64 whole)
{
    return whole == 0 ? QStringLiteral("-") : QStringLiteral("%1 %").arg(100.0 * double(part) / double(whole), 0, 'f', 1);
}

void PrintList(Printer &p, const QList<RunRecord> &records)
{
    // In QString::arg a negative field width left-aligns and a positive one right-aligns, so SPEED
    // is right-aligned in six columns. trimmed() drops the trailing blanks when the diagnosis is
    // empty.
    p.Line(QStringLiteral("%1  %2  %3  %4  %5  %6  %7")
               .arg("STARTED", -19).arg("RESULT", -6).arg("IMEI", -15).arg("PORT", -6).arg("SPEED", 6)
               .arg("RUN", -8).arg("DIAGNOSIS"));
    for (const RunRecord &r : records)
        p.Line(QStringLiteral("%1  %2  %3  %4  %5  %6  %7")
                   .arg(Local(r.startedAt), -19)
                   .arg(OutcomeName(r.outcome), -6)
                   .arg(r.imei.isEmpty() ? QStringLiteral("-") : VisibleText(r.imei), -15)
                   .arg(VisibleText(r.portEntry), -6)
                   .arg(r.answeredSpeed > 0 ? QString::number(r.answeredSpeed) : QStringLiteral("-"), 6)
                   .arg(RunIdText(r.runId).left(8), -8)
                   .arg(VisibleText(r.diagnosis + (r.warning.isEmpty() ? QString() : QStringLiteral(" [!] ") + r.warning)))
                   .trimmed());
}

// ToFields and ColumnNames are read as parallel lists. The loop stops before the last column, the
// transcript, which is printed on its own at the end.
void PrintRecord(Printer &p, const RunRecord &r)
{
    const QStringList fields = ToFields(r);
    const QStringList &names = ColumnNames();
    for (qsizetype i = 0; i + 1 < names.size(); ++i)
        p.Line(QStringLiteral("%1 %2").arg(names[i] + QLatin1Char(':'), -17).arg(VisibleText(fields[i])));
    p.Line();
    p.Line(QStringLiteral("measurements:"));
    for (const QString &line : MeasurementTable(r, VisibleText))
        p.Line(line);
    p.Line();
    p.Line(QStringLiteral("transcript:"));
    // Already in the session log's format, a line each; only what slipped into a line is shown.
    QStringList lines = r.transcript.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = VisibleText(line);
    p.Line(lines.join(QLatin1Char('\n')));
}

void PrintSummary(Printer &p, const Summary &s)
{
    p.Line(QStringLiteral("Runs:          %1 (passed %2, failed %3, cut short %4)")
               .arg(s.runs).arg(s.passed).arg(s.failed).arg(s.cutShort));
    p.Line(QStringLiteral("Pass yield:    %1 of runs").arg(Percent(s.passed, s.runs)));
    p.Line(QStringLiteral("Units tested:  %1 distinct IMEIs, %2 passed at least once (%3); %4 runs without IMEI")
               .arg(s.units).arg(s.unitsPassed).arg(Percent(s.unitsPassed, s.units)).arg(s.withoutImei));
    // An empty list prints "none". Counts are right-aligned in seven columns, and an empty text
    // prints "(no text)".
    auto counts = [&p](const QString &title, const QList<Summary::Count> &list) {
        p.Line();
        p.Line(title);
        if (list.isEmpty())
            p.Line(QStringLiteral("  none"));
        for (const Summary::Count &c : list)
            p.Line(QStringLiteral("  %1  %2").arg(c.runs, 7).arg(c.text.isEmpty() ? QStringLiteral("(no text)") : VisibleText(c.text)));
    };
    counts(QStringLiteral("Failures by diagnosis:"), s.failures);
    counts(QStringLiteral("Cut short:"), s.cuts);
    p.Line();
    p.Line(QStringLiteral("IMEIs tested more than once:"));
    if (s.repeated.isEmpty())
        p.Line(QStringLiteral("  none"));
    for (const Summary::RepeatedImei &r : s.repeated)
        p.Line(QStringLiteral("  %1  %2 runs, %3 passed, last %4").arg(VisibleText(r.imei)).arg(r.runs).arg(r.passed).arg(r.lastOutcome));
    p.Line();
    for (const QString &line : PlanSummary(s, VisibleText))
        p.Line(line);
}

// With count 0, the message quotes the first surplus word, e.g. "list foo" gives `list takes no
// argument ("foo")`. Otherwise it says what is needed, e.g. "show needs a run id (RUN)".
void RequireArguments(const Options &o, int count, const QString &what)
{
    if (o.arguments.size() != count)
        throw UsageError {count == 0 ? QStringLiteral("%1 takes no argument (\"%2\")").arg(o.command, o.arguments.value(0))
                                     : QStringLiteral("%1 needs %2").arg(o.command, what)};
}

int Run(const Options &o, Printer &out, Printer &err)
{
    static const QStringList commands {"list", "show", "export", "summary", "sync", "report"};
    if (o.command.isEmpty())
        throw UsageError {QStringLiteral("no command given")};
    if (!commands.contains(o.command))
        throw UsageError {QStringLiteral("unknown command \"%1\"").arg(o.command)};
    const bool csv = o.flags.contains("csv");
    const bool json = o.flags.contains("json");
    // For export, csv == json is true both when neither and when both are given, and each is
    // refused. Any other command refuses either flag.
    if (o.command == QLatin1String("export") ? csv == json : csv || json)
        throw UsageError {o.command == QLatin1String("export") ? QStringLiteral("export needs either --csv or --json")
                                                                : QStringLiteral("--csv and --json belong to export")};
    const bool raw = o.flags.contains("raw");
    // --csv is already refused outside export, so --raw and --long are also tied to export.
    if (raw && !csv)
        throw UsageError {QStringLiteral("--raw belongs to export --csv")};
    const bool longForm = o.flags.contains("long");
    if (longForm && !csv)
        throw UsageError {QStringLiteral("--long belongs to export --csv")};

    // The filter is built before the database is located, so a bad filter leaves every file
    // untouched. Only list gets a default limit.
    const RecordFilter filter = FilterFrom(o, o.command == QLatin1String("list") ? kDefaultListLimit : 0);
    const Place place = Locate(o);
    // Only sync may create or write the database.
    const bool writes = o.command == QLatin1String("sync");
    // Looked at before anything opens it: only a file of ours is read, and only ours or a new
    // one is written.
    const RecordsFile found = CheckRecordsFile(place.file);
    // A missing file is refused only for reading commands; sync may go on and create a new one.
    if (!writes && found.kind == RecordsFileKind::Missing) {
        err.Line(QStringLiteral("quillon-records: no records at %1 (no module test has been recorded there; "
                                "--db names another file)").arg(place.file));
        return kExitFailure;
    }
    // A foreign or non-SQLite file is refused for every command. An empty file is refused only for
    // reading commands.
    if (found.kind == RecordsFileKind::Foreign || found.kind == RecordsFileKind::NotDatabase
        || (!writes && found.kind == RecordsFileKind::Empty)) {
        const QString what = found.kind == RecordsFileKind::Foreign ? found.detail
                             : found.kind == RecordsFileKind::Empty ? QStringLiteral("it is empty")
                                                                    : QStringLiteral("not an SQLite database");
        err.Line(QStringLiteral("quillon-records: %1 is not a Quillon records database (%2); it was left as it "
                                "was (--db names another file)").arg(place.file, what));
        return kExitUsage;
    }
    RecordStore store(place.file, place.centralUrl);
    QString error;

    if (o.command == QLatin1String("list")) {
        RequireArguments(o, 0, {});
        // Nothing is printed when the query reports an error, so a failed list produces only the
        // error line.
        const QList<RunRecord> records = store.List(filter, &error);
        if (error.isEmpty())
            PrintList(out, records);
    } else if (o.command == QLatin1String("show")) {
        RequireArguments(o, 1, QStringLiteral("a run id (RUN)"));
        if (const std::optional<RunRecord> record = store.Find(o.arguments[0], &error))
            PrintRecord(out, *record);
    } else if (o.command == QLatin1String("export")) {
        RequireArguments(o, 0, {});
        // Neutralised cells get the leading apostrophe the help describes; Raw writes every text
        // as stored.
        const CsvCells cells = raw ? CsvCells::Raw : CsvCells::Neutralised;
        // A column pair per measurement any matching run has: their names come first.
        QStringList names;
        // The wide form needs every measurement name before its header, so a summary over the same
        // filter is read first. If that fails, `error` is set and the ForEach below is skipped.
        if (csv && !longForm) {
            const std::optional<Summary> summary = store.Summarize(filter, &error);
            names = summary ? WideMeasurementNames(*summary) : QStringList();
        }
        // The header only once the query has given its first row (or ended well): a file that
        // cannot be read gives an error and no output.
        bool started = false;
        // std::exchange lets the header ("[" for JSON) be written only once, at the first row or
        // after a successful empty query.
        auto start = [&] {
            if (!std::exchange(started, true))
                out.Raw(!csv ? QByteArray("[") : CsvLine(longForm ? LongHeader() : WideHeader(names), cells));
        };
        bool first = true;
        const bool read = error.isEmpty() && store.ForEach(filter, [&](const RunRecord &r) {
            start();
            if (csv && longForm) {
                for (const QStringList &row : LongRows(r))
                    out.Raw(CsvLine(row, cells));
            } else if (csv) {
                out.Raw(CsvLine(WideFields(r, names), cells));
            } else {
                // Each object follows "[" on its own line, with a comma before every object after
                // the first.
                out.Raw((first ? "\n" : ",\n") + QJsonDocument(ToJson(r)).toJson(QJsonDocument::Compact));
                first = false;
            }
        }, &error);
        // A query that succeeds with no rows still gets its header, so an empty CSV is a header
        // line and an empty JSON result is "[\n]\n".
        if (read)
            start();
        // The array is closed only when "[" was written. A read that fails after some rows still
        // closes it, but the command still exits with status 1.
        if (json && started)
            out.Raw("\n]\n");
    } else if (o.command == QLatin1String("summary")) {
        RequireArguments(o, 0, {});
        if (const std::optional<Summary> summary = store.Summarize(filter, &error))
            PrintSummary(out, *summary);
    } else if (o.command == QLatin1String("report")) {
        RequireArguments(o, 0, {});
        // "--html=" with an empty path is refused like a missing --html.
        if (!o.values.contains("html") || o.values["html"].isEmpty())
            throw UsageError {QStringLiteral("report needs --html FILE")};
        ReportOptions report;
        report.bench = o.values.value("bench");
        // The plan goes to the report's options as well as the filter, which already carries it.
        if (o.values.contains("plan"))
            report.plan = o.values["plan"];
        // The raw option texts are joined by " … " and trimmed: only --since gives "X …", only
        // --until gives "… Y", and neither gives "…", which is cleared.
        report.period = QStringList {o.values.value("since"), o.values.value("until")}.join(QStringLiteral(" … ")).trimmed();
        if (report.period == QStringLiteral("…"))
            report.period.clear();
        // The returned bool is not used; `error` alone sets the exit status.
        WriteHtmlReport(store, filter, report, o.values["html"], &error);
    } else {
        RequireArguments(o, 0, {});
        const SyncResult result = store.Sync();
        out.Line(QStringLiteral("Imported from the side file: %1").arg(result.imported));
        if (result.aside > 0)
            out.Line(QStringLiteral("Still kept aside: %1").arg(result.aside));
        // The sent and waiting counts are printed only when a central database is set.
        if (!place.centralUrl.isEmpty())
            out.Line(QStringLiteral("Sent to %1: %2; still waiting: %3").arg(place.centralUrl).arg(result.sent).arg(result.waiting));
        error = result.error;
        // Records still aside or waiting make sync exit with status 1 even when nothing failed, so
        // it can be repeated until all are placed.
        if (error.isEmpty() && (result.aside > 0 || result.waiting > 0))
            error = QStringLiteral("%1 record(s) still wait; run sync again once the cause is fixed")
                        .arg(result.aside + result.waiting);
    }
    if (!error.isEmpty()) {
        err.Line(QStringLiteral("quillon-records: ") + error);
        return kExitFailure;
    }
    return 0;
}

} // namespace

// arguments[0] is skipped as the program name. A UsageError thrown inside Run, e.g. by
// RequireArguments after the store is open, is also caught here and gives status 2.
int RunRecordsCommand(const QStringList &arguments, FILE *outFile, FILE *errFile)
{
    Printer out(outFile);
    Printer err(errFile);
    try {
        const Options o = Parse(arguments);
        // --help wins over --version and over any command, e.g. "list --help" only prints the
        // help. Both are answered before Run, so no settings or database file is looked at.
        if (o.flags.contains("help")) {
            out.Raw(kHelp);
            return 0;
        }
        if (o.flags.contains("version")) {
            out.Line(QStringLiteral("quillon-records ") + VersionDotted());
            return 0;
        }
        return Run(o, out, err);
    } catch (const UsageError &e) {
        err.Line(QStringLiteral("quillon-records: %1\nTry 'quillon-records --help'.").arg(e.text));
        return kExitUsage;
    }
}

} // namespace quillon::records
