/*
 * Turns the TOML text of a module-test plan into a Plan, writes a Plan back as TOML, and builds
 * the "classic" plan. ReadPlan parses the text with toml++ and hands the root table to ReadWhole,
 * which walks it through TableReader objects into the search, the steps, and the checks,
 * measurements and retries inside each step. Any value it cannot use throws a Refusal carrying the
 * line, the dotted key and a message. ReadPlan catches that, or a toml++ parse error, into
 * PlanReading.error. WritePlan emits mostly non-default fields in a form ReadWhole accepts, and a
 * plan's hash is the SHA-256 of its text.
 */
#include "gsm/plan/PlanFile.h"

#include "gsm/plan/PlanJudging.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <toml++/toml.h>

#include <initializer_list>
#include <iterator>
#include <string_view>

namespace quillon::moduletest {

namespace {

/// Thrown inside the reader; ReadPlan turns it into the refusal.
struct Refusal {
    // Line of the offending node or of its table; key is the dotted path, e.g.
    // "steps[2].checks[1].contains".
    int line;
    QString key;
    QString message;
};

// The length is passed explicitly, so the view need not be null-terminated.
QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Line from toml++'s recorded source position of the node.
int NodeLine(const toml::node &node) { return int(node.source().begin.line); }

/// One table of the file and its dotted path, with typed getters that refuse what they cannot use.
class TableReader {
public:
    // Only a pointer to the table is kept, so the parsed root must outlive every reader copied
    // from it; the dotted path is what Key prefixes.
    TableReader(const toml::table &table, QString path) : m_table(&table), m_path(std::move(path)) {}

    /// Refuses any key not in `known`.
    void Known(std::initializer_list<std::string_view> known) const
    {
        // Each key of the table is compared with every allowed name, so a misspelt key is refused
        // instead of silently ignored.
        for (auto &&[key, node] : *m_table) {
            bool found = false;
            for (std::string_view k : known)
                found = found || key.str() == k;
            if (!found)
                throw Refusal{int(key.source().begin.line) > 0 ? int(key.source().begin.line) : NodeLine(node),
                              Key(key.str()), QStringLiteral("unknown key")};
        }
    }

    bool Has(std::string_view key) const { return m_table->contains(key); }
    // At the root the path is empty, so "name" stays "name"; inside [search] it becomes
    // "search.command".
    QString Key(std::string_view key) const
    {
        return m_path.isEmpty() ? FromUtf8(key) : m_path + QLatin1Char('.') + FromUtf8(key);
    }
    int Line() const { return NodeLine(*m_table); }
    // A key that is absent falls back to its table's line, so refusals about missing keys point at
    // the enclosing table.
    int LineOf(std::string_view key) const
    {
        const toml::node *node = m_table->get(key);
        return node ? NodeLine(*node) : Line();
    }
    // Being [[noreturn]] lets getters such as Number and Choice end on a Refuse call without a
    // return.
    [[noreturn]] void Refuse(std::string_view key, const QString &message) const
    {
        throw Refusal{LineOf(key), Key(key), message};
    }

    // Serves both to refuse a missing key and to fetch a node whose type decides how it is read
    // (version, equals).
    const toml::node &Required(std::string_view key) const
    {
        const toml::node *node = m_table->get(key);
        if (!node)
            throw Refusal{Line(), Key(key), QStringLiteral("missing")};
        return *node;
    }

    // Absent and required throws through Required; absent and optional gives the fallback; present
    // but not a string is refused.
    QString Text(std::string_view key, const QString &fallback = {}, bool required = false) const
    {
        const toml::node *node = m_table->get(key);
        if (!node) {
            if (required)
                Required(key);
            return fallback;
        }
        if (!node->is_string())
            Refuse(key, QStringLiteral("must be a text in quotes"));
        return FromUtf8(node->as_string()->get());
    }

    // The upper bound is 86,400,000, one day in milliseconds, and it holds for every whole-number
    // key, counts included; checking it before the cast keeps the value inside int. E.g. pause_ms
    // = -5 with minimum 0 is refused as "must be a whole number from 0".
    int Whole(std::string_view key, int fallback, int minimum) const
    {
        const toml::node *node = m_table->get(key);
        if (!node)
            return fallback;
        if (!node->is_integer())
            Refuse(key, QStringLiteral("must be a whole number"));
        const int64_t value = node->as_integer()->get();
        if (value < minimum || value > 24 * 3600 * 1000)
            Refuse(key, QStringLiteral("must be a whole number from %1").arg(minimum));
        return int(value);
    }

    // Integers are widened, so low = 3 and low = 3.0 both read as 3.0; absence is nullopt rather
    // than a default.
    std::optional<double> Number(std::string_view key) const
    {
        const toml::node *node = m_table->get(key);
        if (!node)
            return std::nullopt;
        if (node->is_integer())
            return double(node->as_integer()->get());
        if (node->is_floating_point())
            return node->as_floating_point()->get();
        Refuse(key, QStringLiteral("must be a number"));
    }

    bool Flag(std::string_view key, bool fallback) const
    {
        const toml::node *node = m_table->get(key);
        if (!node)
            return fallback;
        if (!node->is_boolean())
            Refuse(key, QStringLiteral("must be true or false"));
        return node->as_boolean()->get();
    }

    /// A text that must be one of `choices`, as its index.
    int Choice(std::string_view key, std::initializer_list<const char *> choices, int fallback) const
    {
        if (!Has(key))
            return fallback;
        const QString value = Text(key);
        int i = 0;
        QStringList names;
        for (const char *choice : choices) {
            if (value == QLatin1String(choice))
                return i;
            names << QLatin1String(choice);
            ++i;
        }
        Refuse(key, QStringLiteral("must be %1, not \"%2\"").arg(names.join(QStringLiteral(" or ")), value));
    }

    /// A regular expression; `groups` capturing groups when not negative.
    QString Pattern(std::string_view key, int groups = -1, bool required = false) const
    {
        const QString pattern = Text(key, {}, required);
        if (pattern.isEmpty() && !Has(key))
            return pattern;
        const QRegularExpression re(pattern);
        if (!re.isValid())
            Refuse(key, QStringLiteral("not a regular expression: %1 at offset %2")
                            .arg(re.errorString())
                            .arg(re.patternErrorOffset()));
        if (groups >= 0 && re.captureCount() != groups)
            Refuse(key, QStringLiteral("must have exactly %1 capturing group, has %2").arg(groups).arg(re.captureCount()));
        return pattern;
    }

    // Returns nullptr only for an absent key; a present empty list gives a valid array with no
    // items.
    const toml::array *Array(std::string_view key) const
    {
        const toml::node *node = m_table->get(key);
        if (!node)
            return nullptr;
        if (!node->is_array())
            Refuse(key, QStringLiteral("must be a list in [ ]"));
        return node->as_array();
    }

    // Each bad item is refused at its own line, under the list's key.
    QStringList Texts(std::string_view key) const
    {
        QStringList texts;
        if (const toml::array *array = Array(key))
            for (const toml::node &item : *array) {
                if (!item.is_string())
                    throw Refusal{NodeLine(item), Key(key), QStringLiteral("must be a list of texts")};
                texts << FromUtf8(item.as_string()->get());
            }
        return texts;
    }

    /// The tables of a list of tables ([[steps]], checks = [{…}, …]).
    QList<TableReader> Tables(std::string_view key) const
    {
        QList<TableReader> tables;
        if (const toml::array *array = Array(key)) {
            int i = 0;
            for (const toml::node &item : *array) {
                ++i;
                if (!item.is_table())
                    throw Refusal{NodeLine(item), Key(key), QStringLiteral("must be a list of tables")};
                tables.append(TableReader(*item.as_table(), QStringLiteral("%1[%2]").arg(Key(key)).arg(i)));
            }
        }
        return tables;
    }

    // nullopt for an absent key; the nested reader's path is, e.g., "steps[1].retry".
    std::optional<TableReader> Table(std::string_view key) const
    {
        const toml::node *node = m_table->get(key);
        if (!node)
            return std::nullopt;
        if (!node->is_table())
            Refuse(key, QStringLiteral("must be a table"));
        return TableReader(*node->as_table(), Key(key));
    }

private:
    const toml::table *m_table;
    QString m_path;
};

// Absent or "crlf" gives CR LF; "cr" gives a lone CR.
QString LineEndOf(const TableReader &t)
{
    return t.Choice("line_end", {"crlf", "cr"}, 0) == 0 ? QStringLiteral("\r\n") : QStringLiteral("\r");
}

// Reads the [search] table; command is the only required key.
SpeedSearch ReadSearch(const TableReader &t)
{
    t.Known({"command", "line_end", "speeds", "attempts", "answer", "pause_ms", "timeout_ms", "back_to_first"});
    SpeedSearch search;
    search.command = t.Text("command", {}, true);
    search.lineEnd = LineEndOf(t);
    search.answer = t.Text("answer", QStringLiteral("OK"));
    search.pauseMs = t.Whole("pause_ms", 0, 0);
    search.timeoutMs = t.Whole("timeout_ms", kReplyWaitMs, 1);
    search.backToFirst = t.Flag("back_to_first", false);
    // Each speed must be an integer from 1 to 100,000,000.
    if (const toml::array *speeds = t.Array("speeds")) {
        for (const toml::node &item : *speeds) {
            if (!item.is_integer() || item.as_integer()->get() <= 0 || item.as_integer()->get() > 100000000)
                throw Refusal{NodeLine(item), t.Key("speeds"), QStringLiteral("must be a list of speeds in bits per second")};
            search.speeds << int(item.as_integer()->get());
        }
    }
    // A missing list and an explicitly empty list both fall back to the single speed 115200.
    if (search.speeds.isEmpty())
        search.speeds = {115200};
    // 0 leaves attempts unset; otherwise there must be one per speed at least, so three speeds
    // with attempts = 2 is refused.
    search.attempts = t.Whole("attempts", 0, 0);
    if (search.attempts != 0 && search.attempts < search.speeds.size())
        t.Refuse("attempts", QStringLiteral("must be at least the number of speeds (%1)").arg(search.speeds.size()));
    return search;
}

// Reads one entry of a step's checks list.
TextCheck ReadCheck(const TableReader &t)
{
    t.Known({"contains", "not_contains", "unless", "diagnosis"});
    TextCheck check;
    // Both keys present or both absent are refused alike, reported under "contains".
    if (t.Has("contains") == t.Has("not_contains"))
        throw Refusal{t.Line(), t.Key("contains"), QStringLiteral("a check has either contains or not_contains")};
    check.kind = t.Has("contains") ? TextCheck::Kind::Contains : TextCheck::Kind::NotContains;
    check.text = t.Text(t.Has("contains") ? "contains" : "not_contains");
    if (check.text.isEmpty())
        t.Refuse(t.Has("contains") ? "contains" : "not_contains", QStringLiteral("must not be empty"));
    check.unless = t.Text("unless");
    // diagnosis is required here, and CheckText always writes it.
    check.diagnosis = t.Text("diagnosis", {}, true);
    return check;
}

// Reads one entry of a step's measurements list.
MeasurementRule ReadMeasurement(const TableReader &t)
{
    t.Known({"name", "regex", "units", "conversion", "low", "high", "marginal", "equals", "matches", "one_of",
             "check_digit", "command", "diagnosis"});
    MeasurementRule m;
    m.name = t.Text("name", {}, true);
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    // The name must start with a letter and hold only letters, digits and _, since it names a
    // column.
    if (!plainName.match(m.name).hasMatch())
        t.Refuse("name", QStringLiteral("must be letters, digits and _ (it names a column)"));
    // regex is required and must capture exactly one group, the measured value.
    m.pattern = t.Pattern("regex", 1, true);
    m.units = t.Text("units");
    if (t.Has("conversion")) {
        const auto conversion = ConversionFromName(t.Text("conversion"));
        if (!conversion)
            t.Refuse("conversion", QStringLiteral("must be csq_rssi_dbm, cesq_rxlev_dbm, cesq_rsrp_dbm, cesq_rsrq_db or tenths"));
        m.conversion = *conversion;
    }
    m.low = t.Number("low");
    m.high = t.Number("high");
    // Equal bounds are allowed; only low above high is refused.
    if (m.low && m.high && *m.low > *m.high)
        t.Refuse("high", QStringLiteral("must not be below low"));
    m.marginal = t.Number("marginal").value_or(0);
    if (m.marginal < 0)
        t.Refuse("marginal", QStringLiteral("must not be negative"));
    // A positive margin only means something next to a bound, so with neither low nor high it is
    // refused.
    if (m.marginal > 0 && !m.low && !m.high)
        t.Refuse("marginal", QStringLiteral("needs low or high"));
    // A text is kept as written; a number becomes text with up to 10 significant digits, e.g. 7
    // becomes "7" and 0.5 becomes "0.5". Anything else, such as a boolean, is refused by Number.
    if (t.Has("equals")) {
        if (t.Required("equals").is_string())
            m.equals = t.Text("equals");
        else
            m.equals = QString::number(*t.Number("equals"), 'g', 10);
    }
    m.matches = t.Pattern("matches");
    m.oneOf = t.Texts("one_of");
    // "luhn" is the only accepted value; it just sets a flag.
    if (t.Has("check_digit")) {
        if (t.Text("check_digit") != QLatin1String("luhn"))
            t.Refuse("check_digit", QStringLiteral("must be luhn"));
        m.luhn = true;
    }
    m.command = t.Text("command");
    m.diagnosis = t.Text("diagnosis");
    return m;
}

// Reads a step's retry table into a fixed count plus an optional until or while pattern.
Retry ReadRetry(const TableReader &t)
{
    t.Known({"count", "interval_ms", "within_ms", "until", "while"});
    Retry retry;
    retry.intervalMs = t.Whole("interval_ms", 0, 0);
    // -1 marks count or within_ms as absent, since both accept 0 when given.
    const int count = t.Whole("count", -1, 0);
    const int within = t.Whole("within_ms", -1, 0);
    if (count < 0 && within < 0)
        throw Refusal{t.Line(), t.Key("count"), QStringLiteral("a retry needs count or within_ms")};
    // within_ms is divided by interval_ms below, so a zero interval must be refused first.
    if (within >= 0 && retry.intervalMs <= 0)
        t.Refuse("interval_ms", QStringLiteral("within_ms needs an interval_ms above 0"));
    // "At most N s": as many retries as their intervals fit in.
    retry.count = within < 0 ? count : (count < 0 ? within / retry.intervalMs : qMin(count, within / retry.intervalMs));
    retry.until = t.Pattern("until");
    retry.whilePattern = t.Pattern("while");
    // Only both being non-empty is refused; neither is allowed.
    if (!retry.until.isEmpty() && !retry.whilePattern.isEmpty())
        t.Refuse("while", QStringLiteral("a retry has until or while, not both"));
    return retry;
}

// Reads one [[steps]] table; `number` is the step number shown for it, which ReadWhole starts at
// 4.
Step ReadStep(const TableReader &t, int number)
{
    t.Known({"name", "command", "alternatives", "line_end", "end", "end_regex", "timeout_ms", "retry", "pause",
             "pause_ms", "pause_after_pass_ms", "checks", "measurements", "imei", "identification", "diagnosis"});
    Step step;
    step.number = number;
    step.name = t.Text("name");
    step.command = t.Text("command");
    step.alternatives = t.Texts("alternatives");
    // Exactly one of command and alternatives; both or neither is refused under "command".
    if (step.command.isEmpty() == step.alternatives.isEmpty())
        throw Refusal{t.Line(), t.Key("command"), QStringLiteral("a step has either command or alternatives")};
    step.lineEnd = LineEndOf(t);
    // The chosen index is cast straight to ReplyEnd, so the order "final", "regex", "wait" must
    // follow the enum's order.
    step.end = ReplyEnd(t.Choice("end", {"final", "regex", "wait"}, 0));
    step.endPattern = t.Pattern("end_regex");
    // end = "regex" and a non-empty end_regex must come together; the refusal names whichever side
    // was given.
    if ((step.end == ReplyEnd::Pattern) != !step.endPattern.isEmpty())
        t.Refuse(step.end == ReplyEnd::Pattern ? "end" : "end_regex", QStringLiteral("end = \"regex\" goes with end_regex"));
    step.timeoutMs = t.Whole("timeout_ms", kReplyWaitMs, 1);
    if (const auto retry = t.Table("retry"))
        step.retry = ReadRetry(*retry);
    step.pause = PauseKind(t.Choice("pause", {"none", "delay", "sleep"}, 0));
    step.pauseMs = t.Whole("pause_ms", 0, 0);
    // A pause_ms with no pause kind means a plain delay.
    if (step.pauseMs > 0 && step.pause == PauseKind::None)
        step.pause = PauseKind::Delay;
    step.pauseAfterPassMs = t.Whole("pause_after_pass_ms", 0, 0);
    for (const TableReader &check : t.Tables("checks"))
        step.checks.append(ReadCheck(check));
    // A measurement's command must name one of the step's alternatives; in a single-command step
    // the list is empty, so any measurement command there is refused.
    for (const TableReader &measurement : t.Tables("measurements")) {
        step.measurements.append(ReadMeasurement(measurement));
        const QString &command = step.measurements.last().command;
        if (!command.isEmpty() && !step.alternatives.contains(command))
            throw Refusal{measurement.LineOf("command"), measurement.Key("command"),
                          QStringLiteral("\"%1\" is not one of the step's alternatives").arg(command)};
    }
    // The imei pattern, when given, must capture exactly one group.
    step.imeiPattern = t.Pattern("imei", 1);
    step.identification = t.Flag("identification", false);
    step.diagnosis = t.Text("diagnosis");
    return step;
}

// Reads the root table; every Refusal raised below passes straight up to ReadPlan.
Plan ReadWhole(const toml::table &root)
{
    const TableReader t(root, QString());
    t.Known({"name", "version", "description", "search", "steps"});
    Plan plan;
    plan.identity.name = t.Text("name", {}, true);
    if (plan.identity.name.isEmpty())
        t.Refuse("name", QStringLiteral("must not be empty"));
    // An integer version is kept as its digits, e.g. version = 3 becomes "3"; otherwise it must be
    // a string and is required.
    if (t.Has("version") && t.Required("version").is_integer())
        plan.identity.version = QString::number(t.Required("version").as_integer()->get());
    else
        plan.identity.version = t.Text("version", {}, true);
    plan.description = t.Text("description");
    const auto search = t.Table("search");
    // Required throws "missing" when there is no [search], so the dereference below only runs with
    // a table.
    if (!search)
        t.Required("search");
    plan.search = ReadSearch(*search);
    const QList<TableReader> steps = t.Tables("steps");
    if (steps.isEmpty())
        throw Refusal{t.Has("steps") ? t.LineOf("steps") : 1, QStringLiteral("steps"), QStringLiteral("a plan needs at least one step")};
    // Measurement names must be unique across the whole plan, since each names a column.
    QStringList names;
    for (const TableReader &step : steps) {
        plan.steps.append(ReadStep(step, 4 + int(plan.steps.size())));
        // The measurement tables are read again only for their lines and keys; index i matches
        // because ReadStep appended measurements in the same order.
        const QList<TableReader> measurements = step.Tables("measurements");
        for (qsizetype i = 0; i < measurements.size(); ++i) {
            const QString &name = plan.steps.last().measurements.at(i).name;
            if (names.contains(name))
                throw Refusal{measurements.at(i).LineOf("name"), measurements.at(i).Key("name"),
                              QStringLiteral("\"%1\" is measured twice").arg(name)};
            names << name;
        }
    }
    return plan;
}

// The writer.

QString Quoted(const QString &text)
{
    // The literal 'single-quoted' form is only possible without a single quote or control
    // characters.
    bool literal = !text.contains(QLatin1Char('\''));
    for (QChar c : text)
        literal = literal && c.unicode() >= 0x20 && c.unicode() != 0x7f;
    // The literal form is used only when it avoids escaping, so a regex like \d+ writes as '\d+'
    // rather than "\\d+".
    if (literal && (text.contains(QLatin1Char('\\')) || text.contains(QLatin1Char('"'))))
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

// A TOML inline list of quoted texts, e.g. ["AT", "ATI"].
QString Texts(const QStringList &texts)
{
    QStringList quoted;
    for (const QString &t : texts)
        quoted << Quoted(t);
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// 15 significant digits, so most doubles read back unchanged.
QString NumberText(double value) { return QString::number(value, 'g', 15); }

// An inline table for one check; diagnosis is always written because ReadCheck requires it.
QString CheckText(const TextCheck &check)
{
    QString s = QStringLiteral("{ %1 = %2")
                    .arg(check.kind == TextCheck::Kind::Contains ? QStringLiteral("contains") : QStringLiteral("not_contains"),
                         Quoted(check.text));
    if (!check.unless.isEmpty())
        s += QStringLiteral(", unless = ") + Quoted(check.unless);
    return s + QStringLiteral(", diagnosis = ") + Quoted(check.diagnosis) + QStringLiteral(" }");
}

// An inline table holding only the set fields of a measurement, which ReadMeasurement reads back.
QString MeasurementText(const MeasurementRule &m)
{
    QStringList parts{QStringLiteral("name = ") + Quoted(m.name)};
    if (!m.command.isEmpty())
        parts << QStringLiteral("command = ") + Quoted(m.command);
    parts << QStringLiteral("regex = ") + Quoted(m.pattern);
    if (m.conversion != Conversion::None)
        parts << QStringLiteral("conversion = ") + Quoted(ConversionName(m.conversion));
    if (!m.units.isEmpty())
        parts << QStringLiteral("units = ") + Quoted(m.units);
    if (m.low)
        parts << QStringLiteral("low = ") + NumberText(*m.low);
    if (m.high)
        parts << QStringLiteral("high = ") + NumberText(*m.high);
    if (m.marginal > 0)
        parts << QStringLiteral("marginal = ") + NumberText(m.marginal);
    if (m.equals)
        parts << QStringLiteral("equals = ") + Quoted(*m.equals);
    if (!m.matches.isEmpty())
        parts << QStringLiteral("matches = ") + Quoted(m.matches);
    if (!m.oneOf.isEmpty())
        parts << QStringLiteral("one_of = ") + Texts(m.oneOf);
    if (m.luhn)
        parts << QStringLiteral("check_digit = \"luhn\"");
    if (!m.diagnosis.isEmpty())
        parts << QStringLiteral("diagnosis = ") + Quoted(m.diagnosis);
    return QStringLiteral("{ ") + parts.join(QStringLiteral(", ")) + QStringLiteral(" }");
}

// A single item stays on one line; several go one per line with a trailing comma, which TOML
// arrays allow.
QString Table(const char *key, const QStringList &items)
{
    if (items.size() == 1)
        return QStringLiteral("%1 = [%2]\n").arg(QLatin1String(key), items.first());
    return QStringLiteral("%1 = [\n  %2,\n]\n").arg(QLatin1String(key), items.join(QStringLiteral(",\n  ")));
}

} // namespace

// E.g. "plan.toml:12: steps[2].timeout_ms: must be a whole number from 1"; a line of 0 or less is
// left out, as is an empty key.
QString PlanError::Text() const
{
    QString where = file;
    if (line > 0)
        where += QStringLiteral(":%1").arg(line);
    return key.isEmpty() ? QStringLiteral("%1: %2").arg(where, message) : QStringLiteral("%1: %2: %3").arg(where, key, message);
}

// The UTF-8 bytes of the text hashed with SHA-256, as 64 lowercase hex digits.
QString PlanHash(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The file name is set before parsing so both kinds of error carry it; plan is filled only when
// reading succeeds.
PlanReading ReadPlan(const QString &text, const QString &fileName)
{
    PlanReading reading;
    reading.error.file = fileName;
    const QByteArray utf8 = text.toUtf8();
    const std::string path = fileName.toStdString();
    try {
        // The file name is passed so toml++ records it in source positions and parse errors.
        const toml::table root = toml::parse(std::string_view(utf8.constData(), size_t(utf8.size())), path);
        Plan plan = ReadWhole(root);
        // The hash is over the text as given, not over WritePlan's rewrite of it.
        plan.identity.hash = PlanHash(text);
        reading.plan = std::move(plan);
    } catch (const toml::parse_error &e) {
        reading.error.line = int(e.source().begin.line);
        reading.error.message = FromUtf8(e.description());
    } catch (const Refusal &r) {
        reading.error.line = r.line;
        reading.error.key = r.key;
        reading.error.message = r.message;
    }
    return reading;
}

// Emits values that ReadWhole accepts, with most defaults left out so the file stays short.
QString WritePlan(const Plan &plan)
{
    QString s;
    s += QStringLiteral("name = %1\nversion = %2\n").arg(Quoted(plan.identity.name), Quoted(plan.identity.version));
    if (!plan.description.isEmpty())
        s += QStringLiteral("description = %1\n").arg(Quoted(plan.description));
    const SpeedSearch &search = plan.search;
    s += QStringLiteral("\n[search]\ncommand = %1\n").arg(Quoted(search.command));
    // Any line end other than CR LF is written as "cr".
    if (search.lineEnd != QLatin1String("\r\n"))
        s += QStringLiteral("line_end = \"cr\"\n");
    QStringList speeds;
    for (int baud : search.speeds)
        speeds << QString::number(baud);
    if (!speeds.isEmpty())
        s += QStringLiteral("speeds = [%1]\n").arg(speeds.join(QStringLiteral(", ")));
    if (search.attempts > 0)
        s += QStringLiteral("attempts = %1\n").arg(search.attempts);
    s += QStringLiteral("answer = %1\n").arg(Quoted(search.answer));
    if (search.pauseMs > 0)
        s += QStringLiteral("pause_ms = %1\n").arg(search.pauseMs);
    // timeout_ms is written only when it differs from kReplyWaitMs, the default ReadSearch uses.
    if (search.timeoutMs != kReplyWaitMs)
        s += QStringLiteral("timeout_ms = %1\n").arg(search.timeoutMs);
    if (search.backToFirst)
        s += QStringLiteral("back_to_first = true\n");

    for (const Step &step : plan.steps) {
        s += QStringLiteral("\n[[steps]]\n");
        if (!step.name.isEmpty())
            s += QStringLiteral("name = %1\n").arg(Quoted(step.name));
        if (step.alternatives.isEmpty())
            s += QStringLiteral("command = %1\n").arg(Quoted(step.command));
        else
            s += QStringLiteral("alternatives = %1\n").arg(Texts(step.alternatives));
        if (step.lineEnd != QLatin1String("\r\n"))
            s += QStringLiteral("line_end = \"cr\"\n");
        if (step.end == ReplyEnd::Pattern)
            s += QStringLiteral("end = \"regex\"\nend_regex = %1\n").arg(Quoted(step.endPattern));
        else if (step.end == ReplyEnd::FixedWait)
            s += QStringLiteral("end = \"wait\"\n");
        if (step.timeoutMs != kReplyWaitMs)
            s += QStringLiteral("timeout_ms = %1\n").arg(step.timeoutMs);
        // A pause is written only with both a kind and a positive length.
        if (step.pause != PauseKind::None && step.pauseMs > 0)
            s += QStringLiteral("pause = \"%1\"\npause_ms = %2\n")
                     .arg(step.pause == PauseKind::Sleep ? QStringLiteral("sleep") : QStringLiteral("delay"))
                     .arg(step.pauseMs);
        if (step.pauseAfterPassMs > 0)
            s += QStringLiteral("pause_after_pass_ms = %1\n").arg(step.pauseAfterPassMs);
        // within_ms is never written, since ReadRetry already folded it into count; a retry with
        // count 0 is not written at all.
        if (step.retry.count > 0) {
            QStringList parts{QStringLiteral("count = %1").arg(step.retry.count),
                              QStringLiteral("interval_ms = %1").arg(step.retry.intervalMs)};
            if (!step.retry.until.isEmpty())
                parts << QStringLiteral("until = ") + Quoted(step.retry.until);
            if (!step.retry.whilePattern.isEmpty())
                parts << QStringLiteral("while = ") + Quoted(step.retry.whilePattern);
            s += QStringLiteral("retry = { %1 }\n").arg(parts.join(QStringLiteral(", ")));
        }
        if (!step.checks.isEmpty()) {
            QStringList items;
            for (const TextCheck &check : step.checks)
                items << CheckText(check);
            s += Table("checks", items);
        }
        if (!step.measurements.isEmpty()) {
            QStringList items;
            for (const MeasurementRule &m : step.measurements)
                items << MeasurementText(m);
            s += Table("measurements", items);
        }
        if (!step.imeiPattern.isEmpty())
            s += QStringLiteral("imei = %1\n").arg(Quoted(step.imeiPattern));
        if (step.identification)
            s += QStringLiteral("identification = true\n");
        if (!step.diagnosis.isEmpty())
            s += QStringLiteral("diagnosis = %1\n").arg(Quoted(step.diagnosis));
    }
    return s;
}

// Takes StandardPlan and turns it into the "classic" plan with a speed search over `bauds`.
Plan ClassicPlan(const QList<int> &bauds, int startIndex)
{
    Plan plan = StandardPlan();
    plan.identity.name = QStringLiteral("classic");
    plan.identity.version = QStringLiteral("1");
    plan.description = QStringLiteral("The window's module test: AT&F speed search, steps 4 to 14");
    plan.search.speeds.clear();
    // Speeds are taken from startIndex down to the first, e.g. bauds {9600, 19200, 115200} with
    // startIndex 2 gives 115200, 19200, 9600; a startIndex outside the list gives no speeds.
    for (int i = startIndex; i >= 0 && i < bauds.size(); --i)
        plan.search.speeds << bauds.at(i);
    // Being the full list's size, attempts is never below the number of speeds, the rule
    // ReadSearch enforces.
    plan.search.attempts = int(bauds.size());
    plan.search.backToFirst = true;
    static const char *const names[] = {"charge control", "audio defaults", "module settings", "clock", "SIM",
                                        "registration", "message indications", "IMEI", "message format",
                                        "store settings", "identification"};
    // Steps beyond the eleven names keep the names StandardPlan gave them.
    for (qsizetype i = 0; i < plan.steps.size(); ++i) {
        plan.steps[i].check = Check::None; // written as the checks it stands for
        if (i < qsizetype(std::size(names)))
            plan.steps[i].name = QString::fromLatin1(names[i]);
    }
    // Hashing the written text gives the same hash ReadPlan computes when it reads that text back.
    plan.identity.hash = PlanHash(WritePlan(plan));
    return plan;
}

} // namespace quillon::moduletest
