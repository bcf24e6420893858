/*
 * Builds a self-contained HTML test report from run records. HtmlReport::Add is fed one record at
 * a time and folds it into running tallies held in Data: overall, per local day, per bench, per
 * failure cause, per measurement name and per IMEI. Html then turns those tallies into sections of
 * inline SVG charts and tables, passing every text through HtmlText. WriteHtmlReport drives both:
 * it walks the store's records through Add, then saves Html's bytes. Records need not arrive in
 * time order.
 */
#include "HtmlReport.h"

#include "records/RecordStore.h"
#include "sessionlog/LogFormat.h"

#include <QSaveFile>

#include <QHash>
#include <QMap>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace quillon::records {

namespace {

// Counts runs by outcome; any outcome other than Passed or Failed counts as cut.
struct Tally {
    qint64 runs = 0;
    qint64 passed = 0;
    qint64 failed = 0;
    qint64 cut = 0;

    void Add(Outcome outcome)
    {
        ++runs;
        if (outcome == Outcome::Passed)
            ++passed;
        else if (outcome == Outcome::Failed)
            ++failed;
        else
            ++cut;
    }
    // Yield is the pass share in percent, and 0 when there are no runs: 45 passed of 50 gives
    // 90.0.
    double Yield() const { return runs == 0 ? 0.0 : 100.0 * double(passed) / double(runs); }
};

// Everything one measurement name gathers across records: its numeric values for the histogram,
// its text-value and verdict counts, and the units and limits of the latest run that carried it.
struct MeasureData {
    QVector<double> values;
    qint64 textValues = 0; // read, but not a number
    qint64 pass = 0;
    qint64 marginal = 0;
    qint64 fail = 0;
    QString units;
    std::optional<double> low;
    std::optional<double> high;
    double band = 0;
    QString limits;
    QDateTime limitsAt; // the limits of the latest run are drawn
};

// For one IMEI: how many runs it had, how many passed, and the outcome of its latest run by start
// time.
struct Unit {
    qint64 runs = 0;
    qint64 passed = 0;
    Outcome last = Outcome::CutShort;
    QDateTime lastAt;
};

// Chart geometry in SVG user units. The plot area is kWidth minus kLeft and kRight wide (784) and
// kHeight minus kTop and kBottom tall (200); kBottom leaves room for slanted labels and the axis
// title.
constexpr int kWidth = 960;
constexpr int kHeight = 320;
constexpr int kLeft = 120;
constexpr int kRight = 56;
constexpr int kTop = 24;
constexpr int kBottom = 96;
// The histogram splits its range into this many equal bins.
constexpr int kBins = 24;
constexpr int kLabelChars = 22;
constexpr int kSlantedChars = 11;
constexpr int kCellChars = 300; // a table cell shows this much of a text

// The cut colour also marks yields from 70 up to 90 percent in the yield sections.
const char kPassColour[] = "#2e7d32";
const char kFailColour[] = "#c62828";
const char kCutColour[] = "#ef8f00";
const char kBarColour[] = "#3d6fb6";

// Num gives up to six significant digits in the shortest form, Px gives one decimal for
// coordinates, and Percent gives one decimal with a percent sign.
QString Num(double v, int precision = 6) { return QString::number(v, 'g', precision); }
QString Px(double v) { return QString::number(v, 'f', 1); }
QString Percent(double v) { return QString::number(v, 'f', 1) + QLatin1Char('%'); }

// Text longer than `chars` is cut to chars - 1 characters plus an ellipsis, so the result never
// exceeds `chars`: 25 characters with the default 22 become 21 plus "…".
QString Short(const QString &text, int chars = kLabelChars)
{
    return text.size() <= chars ? text : text.left(chars - 1) + QStringLiteral("…");
}

// Gives the Chinese word for an outcome in the repeated-modules table; a value outside the enum
// gives an empty string.
QString OutcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Passed: return QStringLiteral("通过");
    case Outcome::Failed: return QStringLiteral("失败");
    case Outcome::CutShort: return QStringLiteral("中断");
    }
    return {};
}

// The frame of a chart: the y axis from 0 to `top` with gridlines, its unit after each figure.
QString Frame(const QString &title, double top, const QString &unit)
{
    // The SVG element is left open; every caller appends its marks and closes it with </svg>.
    QString s = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\" width=\"%1\" height=\"%2\" "
                               "role=\"img\" aria-label=\"%3\" font-size=\"12\" font-family=\"sans-serif\">")
                    .arg(kWidth).arg(kHeight).arg(HtmlText(title));
    const double plotHeight = kHeight - kTop - kBottom;
    for (int i = 0; i <= 4; ++i) {
        // Draws five gridlines at quarters of the plot height, from the bottom (i = 0, y = 224) to
        // the top (i = 4, y = 24). With top 100 and unit "%" they read 0%, 25%, 50%, 75% and 100%.
        const double y = kTop + plotHeight * (1.0 - i / 4.0);
        s += QStringLiteral("<line x1=\"%1\" x2=\"%2\" y1=\"%3\" y2=\"%3\" stroke=\"#ddd\"/>"
                            "<text x=\"%4\" y=\"%5\" text-anchor=\"end\">%6</text>")
                 .arg(kLeft).arg(kWidth - kRight).arg(Px(y)).arg(kLeft - 6).arg(Px(y + 4))
                 .arg(HtmlText(Num(top * i / 4.0, 4) + unit));
    }
    return s;
}

// One bar of a chart. Its note also goes into the tooltip after the label.
struct Bar {
    QString label;
    double value = 0;
    QString colour = QString::fromLatin1(kBarColour);
    QString note; // written above the bar
};

// Bars side by side; `cumulative` (0..100, one per bar) draws a line on a percent scale at the right.
QString BarChart(const QString &title, const QList<Bar> &bars, double top, const QString &unit,
                 const QList<double> &cumulative = {})
{
    QString s = Frame(title, top, unit);
    const double plotWidth = kWidth - kLeft - kRight;
    const double plotHeight = kHeight - kTop - kBottom;
    // Each bar gets an equal slot of the 784-unit width: 10 bars give slots 78.4 wide, with the
    // bar 59.6 wide starting 9.4 into its slot.
    const double slot = bars.isEmpty() ? plotWidth : plotWidth / double(bars.size());
    // Level labels would crowd with more than eight bars, so they are slanted and cut to
    // kSlantedChars.
    const bool slanted = bars.size() > 8;
    QString line;
    for (qsizetype i = 0; i < bars.size(); ++i) {
        const Bar &b = bars[i];
        // A value above `top` is drawn at full height, and a top of 0 draws every bar flat rather
        // than dividing by zero.
        const double h = top > 0 ? plotHeight * std::min(b.value, top) / top : 0;
        const double x = kLeft + slot * double(i);
        const double cx = x + slot / 2;
        s += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"><title>%6</title></rect>")
                 .arg(Px(x + slot * 0.12), Px(kTop + plotHeight - h), Px(slot * 0.76), Px(h), b.colour,
                      HtmlText(b.label + QStringLiteral(": ") + b.note));
        // The note above a bar is dropped when slots are narrower than 28 units, which means with
        // more than 28 bars.
        if (!b.note.isEmpty() && slot >= 28)
            s += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
                     .arg(Px(cx), Px(kTop + plotHeight - h - 4), HtmlText(b.note));
        const double ly = kTop + plotHeight + 14;
        s += slanted ? QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\" transform=\"rotate(-30 %1 %2)\">%3</text>")
                           .arg(Px(cx), Px(ly), HtmlText(Short(b.label, kSlantedChars)))
                     : QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
                           .arg(Px(cx), Px(ly), HtmlText(Short(b.label)));
        // The cumulative line maps 0..100 onto the plot height whatever `top` is, and only bars
        // that have a cumulative value get a point.
        if (i < cumulative.size())
            line += QStringLiteral("%1,%2 ").arg(Px(cx), Px(kTop + plotHeight * (1.0 - cumulative[i] / 100.0)));
    }
    // The percent axis on the right is drawn only when there is a line.
    if (!line.isEmpty()) {
        s += QStringLiteral("<polyline points=\"%1\" fill=\"none\" stroke=\"#222\" stroke-width=\"2\"/>").arg(line.trimmed());
        for (int i = 0; i <= 4; ++i)
            s += QStringLiteral("<text x=\"%1\" y=\"%2\">%3%</text>")
                     .arg(kWidth - kRight + 6).arg(Px(kTop + plotHeight * (1.0 - i / 4.0) + 4)).arg(i * 25);
    }
    return s + QStringLiteral("</svg>");
}

// Requires m.values to be non-empty; Html skips measurements without numbers. Fills *bins with
// each bin's lower edge and count, in order, for the table under the chart.
QString Histogram(const QString &name, const MeasureData &m, QList<std::pair<double, qint64>> *bins)
{
    double lo = *std::min_element(m.values.begin(), m.values.end());
    double hi = *std::max_element(m.values.begin(), m.values.end());
    // The range widens to take in the limits, so the limit lines always fall inside the chart.
    if (m.low) lo = std::min(lo, *m.low);
    if (m.high) hi = std::max(hi, *m.high);
    // When all values are equal and no limit lies apart, the range opens one unit to each side so
    // the bin width is not zero: every value -90 gives -91..-89, and -91.1..-88.9 after padding.
    if (hi - lo < 1e-9) {
        lo -= 1;
        hi += 1;
    }
    // Adds a 5% margin on each side: values 10 to 20 become 9.5 to 20.5, with bins 11/24 ≈ 0.458
    // wide.
    const double pad = (hi - lo) * 0.05;
    lo -= pad;
    hi += pad;
    const double width = (hi - lo) / kBins;
    QVector<qint64> counts(kBins, 0);
    // Each value goes to bin (v - lo) / width: 20 gives int(10.5 / 0.458) = 22. The clamp keeps a
    // value that rounds one past either end inside the bins.
    for (double v : m.values)
        ++counts[std::clamp(int((v - lo) / width), 0, kBins - 1)];
    const qint64 most = *std::max_element(counts.begin(), counts.end());
    const QString unit = m.units.isEmpty() ? QString() : QLatin1Char(' ') + m.units;
    // The y axis runs to the fullest bin, at least 1 so that a scale always exists; counts carry
    // no unit.
    QString s = Frame(name, double(std::max<qint64>(most, 1)), QString());
    const double plotWidth = kWidth - kLeft - kRight;
    const double plotHeight = kHeight - kTop - kBottom;
    auto xOf = [&](double v) { return kLeft + plotWidth * (v - lo) / (hi - lo); };
    // The marginal band inside each limit, then the limits themselves.
    for (const auto &[limit, inward] : {std::pair{m.low, 1.0}, std::pair{m.high, -1.0}}) {
        if (!limit)
            continue;
        // The band is shaded from the limit inward toward the other limit: low 10 with band 2
        // shades 10..12, and high 20 shades 18..20.
        if (m.band > 0) {
            const double a = xOf(*limit), b = xOf(*limit + inward * m.band);
            s += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#ffb020\" fill-opacity=\"0.3\"/>")
                     .arg(Px(std::min(a, b)), Px(kTop), Px(std::abs(b - a)), Px(plotHeight));
        }
    }
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const double h = plotHeight * double(counts[i]) / double(std::max<qint64>(most, 1));
        const double from = lo + width * double(i);
        // Bins are appended in order, so Html takes the bin width as bins[1] minus bins[0].
        bins->append({from, counts[i]});
        s += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"><title>%6 … %7%8: %9</title></rect>")
                 .arg(Px(xOf(from) + 1), Px(kTop + plotHeight - h), Px(plotWidth / kBins - 2), Px(h),
                      QString::fromLatin1(kBarColour), HtmlText(Num(from, 4)), HtmlText(Num(from + width, 4)),
                      HtmlText(unit), QString::number(counts[i]));
    }
    // Limit lines come after the bars in the SVG, so they are painted on top of them.
    for (const auto &[limit, label] : {std::pair{m.low, QStringLiteral("下限 ")}, std::pair{m.high, QStringLiteral("上限 ")}}) {
        if (!limit)
            continue;
        const double x = xOf(*limit);
        s += QStringLiteral("<line x1=\"%1\" x2=\"%1\" y1=\"%2\" y2=\"%3\" stroke=\"%4\" stroke-width=\"2\" stroke-dasharray=\"6 4\"/>"
                            "<text x=\"%1\" y=\"%5\" text-anchor=\"middle\" fill=\"%4\">%6</text>")
                 .arg(Px(x), Px(kTop), Px(kTop + plotHeight), QString::fromLatin1(kFailColour), Px(kTop - 6),
                      HtmlText(label + Num(*limit)));
    }
    // Seven evenly spaced ticks span the whole padded range.
    for (int i = 0; i <= 6; ++i) {
        const double v = lo + (hi - lo) * i / 6.0;
        s += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
                 .arg(Px(xOf(v)), Px(kTop + plotHeight + 16), HtmlText(Num(v, 4)));
    }
    s += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
             .arg(Px(kLeft + plotWidth / 2), Px(kHeight - 30), HtmlText(name + unit));
    return s + QStringLiteral("</svg>");
}

// Every cell is escaped. A cell longer than kCellChars shows its first 300 characters and its full
// length.
QString Row(const QStringList &cells, bool head = false)
{
    const QString tag = head ? QStringLiteral("th") : QStringLiteral("td");
    QString s = QStringLiteral("<tr>");
    for (const QString &c : cells)
        s += QStringLiteral("<%1>%2</%1>").arg(tag, HtmlText(c.size() <= kCellChars ? c
                                                                : c.left(kCellChars) + QStringLiteral("…(%1 个字符)").arg(c.size())));
    return s + QStringLiteral("</tr>\n");
}

QString Table(const QStringList &head, const QList<QStringList> &rows)
{
    QString s = QStringLiteral("<table>\n") + Row(head, true);
    for (const QStringList &r : rows)
        s += Row(r);
    return s + QStringLiteral("</table>\n");
}

// Wraps a table in a details element that starts open, so the figures behind a chart can be folded
// away.
QString Figures(const QString &table)
{
    return QStringLiteral("<details open><summary>数据</summary>\n") + table + QStringLiteral("</details>\n");
}

// The only styling the page has; the page's security policy allows inline style and nothing
// fetched.
const char kStyle[] = R"(
body { font-family: "Noto Sans CJK SC", "Microsoft YaHei", sans-serif; margin: 24px auto; max-width: 1000px; color: #222; }
h1 { font-size: 26px; } h2 { font-size: 20px; margin-top: 36px; border-bottom: 2px solid #3d6fb6; }
h3 { font-size: 16px; }
table { border-collapse: collapse; margin: 8px 0 16px; font-size: 13px; }
th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: left; vertical-align: top;
  max-width: 520px; overflow-wrap: anywhere; white-space: pre-wrap; }
th { background: #eef2f7; }
svg { display: block; max-width: 100%; height: auto; background: #fff; }
.summary { font-size: 18px; }
.note { color: #666; font-size: 13px; }
)";

} // namespace

// Escapes all five markup characters, including both quotes, so the result fits element text and
// quoted attribute values alike, such as aria-label.
QString HtmlText(const QString &text)
{
    // Controls (NUL, ESC, CR, LF …) as the session log shows them; then the markup characters.
    const QString visible = VisibleText(text);
    QString out;
    out.reserve(visible.size() + 16);
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const QChar c = visible[i];
        // A valid surrogate pair is copied whole, and the loop skips its second half.
        if (c.isHighSurrogate() && i + 1 < visible.size() && visible[i + 1].isLowSurrogate()) {
            out += c;
            out += visible[++i];
            continue;
        }
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#39;"); break;
        default:
            // A lone surrogate has no UTF-8 form.
            out += c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c;
        }
    }
    return out;
}

// Holds the running tallies that Add fills and Html reads. The QMap keys keep days in date order
// and benches and measurement names sorted; the hashes are sorted in Html where order matters.
struct HtmlReport::Data {
    Tally all;
    QMap<QDate, Tally> byDay;
    QMap<QString, Tally> byBench;
    QHash<std::pair<int, QString>, qint64> notPassed; // (outcome, diagnosis)
    QMap<QString, MeasureData> measures;
    QHash<QString, Unit> units;
    QDateTime first;
    QDateTime last;
    // The local date of the last quarter hour met: every zone's offset and change falls on a
    // quarter hour, and the system's local time looks at the zone file on every call (a stat
    // per record).
    qint64 dayQuarter = -1;
    QDate day;
};

HtmlReport::HtmlReport(ReportOptions options) : m_options(std::move(options)), m_data(new Data) {}

HtmlReport::~HtmlReport() { delete m_data; }

void HtmlReport::Add(const RunRecord &r)
{
    // An empty bench option takes every bench; otherwise records of other benches are left out of
    // every tally.
    if (!m_options.bench.isEmpty() && r.bench != m_options.bench)
        return;
    Data &d = *m_data;
    d.all.Add(r.outcome);
    // The local date is recomputed only when the quarter-hour index changes (900 seconds each).
    // Records in the same quarter reuse it, whatever order they arrive in.
    if (const qint64 quarter = r.startedAt.toSecsSinceEpoch() / 900; quarter != d.dayQuarter) {
        d.dayQuarter = quarter;
        d.day = r.startedAt.toLocalTime().date();
    }
    // Days are local dates. Benches are keyed as stored, so an empty bench forms its own group.
    d.byDay[d.day].Add(r.outcome);
    d.byBench[r.bench].Add(r.outcome);
    // A cause is keyed on outcome and diagnosis together, so the same text as a fail and as a cut
    // gives two causes.
    if (r.outcome != Outcome::Passed)
        ++d.notPassed[{int(r.outcome), r.diagnosis}];
    if (!d.first.isValid() || r.startedAt < d.first)
        d.first = r.startedAt;
    if (!d.last.isValid() || r.startedAt > d.last)
        d.last = r.startedAt;
    // A number goes to the histogram values and a non-empty non-number counts as a text value. An
    // empty value counts as neither, though its verdict is still counted.
    for (const Measurement &m : r.measurements) {
        MeasureData &md = d.measures[m.name];
        if (m.number)
            md.values.append(*m.number);
        else if (!m.value.isEmpty())
            ++md.textValues;
        (m.verdict == MeasurementVerdict::Pass ? md.pass : m.verdict == MeasurementVerdict::Marginal ? md.marginal : md.fail)++;
        // The limits shown are those of the latest run by start time; because of >=, when two runs
        // share a time the one added later wins.
        if (!md.limitsAt.isValid() || r.startedAt >= md.limitsAt) {
            md.limitsAt = r.startedAt;
            md.units = m.units;
            md.low = m.low;
            md.high = m.high;
            md.band = m.marginal;
            md.limits = m.limits;
        }
    }
    // Runs without an IMEI count toward no module and are left out of the module count.
    if (!r.imei.isEmpty()) {
        Unit &u = d.units[r.imei];
        ++u.runs;
        u.passed += r.outcome == Outcome::Passed;
        if (!u.lastAt.isValid() || r.startedAt >= u.lastAt) {
            u.lastAt = r.startedAt;
            u.last = r.outcome;
        }
    }
}

QByteArray HtmlReport::Html(const QDateTime &generatedAt) const
{
    const Data &d = *m_data;
    QString h;
    h.reserve(256 * 1024);
    h += QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                        // Nothing outside this file: no script, no fetch, no picture but its own.
                        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:\">\n"
                        "<link rel=\"icon\" href=\"data:,\">\n"
                        "<title>测试报告</title>\n<style>");
    h += QString::fromLatin1(kStyle);
    h += QStringLiteral("</style>\n</head>\n<body>\n<h1>测试报告</h1>\n");
    QStringList scope;
    if (!m_options.period.isEmpty())
        scope << m_options.period;
    if (!m_options.bench.isEmpty())
        scope << QStringLiteral("工位 ") + m_options.bench;
    // A plan option that is set but empty stands for the built-in sequence.
    if (m_options.plan)
        scope << QStringLiteral("测试方案 ") + (m_options.plan->isEmpty() ? QStringLiteral("(内置)") : *m_options.plan);
    h += QStringLiteral("<p class=\"note\">%1生成于 %2</p>\n")
             .arg(scope.isEmpty() ? QString() : HtmlText(scope.join(QStringLiteral(" · "))) + QStringLiteral(" · "),
                  HtmlText(generatedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    // With no runs the yield reads "—" instead of 0.0%. The module count is the number of distinct
    // IMEIs.
    h += QStringLiteral("<p class=\"summary\">共 %1 次测试:通过 %2,失败 %3,中断 %4;良率 %5。模块 %6 个。</p>\n")
             .arg(d.all.runs).arg(d.all.passed).arg(d.all.failed).arg(d.all.cut)
             .arg(d.all.runs ? Percent(d.all.Yield()) : QStringLiteral("—")).arg(d.units.size());
    if (d.first.isValid())
        h += QStringLiteral("<p class=\"note\">第一次 %1,最后一次 %2</p>\n")
                 .arg(HtmlText(d.first.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
                      HtmlText(d.last.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));

    // Shared by the daily and per-bench sections: one bar per row, coloured by yield (at least 90,
    // at least 70, below), then the figures table. With no rows only a line saying there are no
    // records is written.
    auto yieldSection = [&](const QString &title, const QList<std::pair<QString, Tally>> &rows, const QString &what) {
        h += QStringLiteral("<h2>%1</h2>\n").arg(HtmlText(title));
        QList<Bar> bars;
        QList<QStringList> table;
        for (const auto &[label, t] : rows) {
            bars.append({label, t.Yield(), QString::fromLatin1(t.Yield() >= 90 ? kPassColour : t.Yield() >= 70 ? kCutColour : kFailColour),
                         Percent(t.Yield())});
            table.append({label, QString::number(t.runs), QString::number(t.passed), QString::number(t.failed),
                          QString::number(t.cut), Percent(t.Yield())});
        }
        if (rows.isEmpty()) {
            h += QStringLiteral("<p>没有记录。</p>\n");
            return;
        }
        h += BarChart(title, bars, 100, QStringLiteral("%")) + QLatin1Char('\n');
        h += Figures(Table({what, QStringLiteral("测试次数"), QStringLiteral("通过"), QStringLiteral("失败"),
                            QStringLiteral("中断"), QStringLiteral("良率")}, table));
    };
    // Days come from the QMap in date order, so the chart runs left to right through time.
    QList<std::pair<QString, Tally>> days;
    for (auto it = d.byDay.cbegin(); it != d.byDay.cend(); ++it)
        days.append({it.key().toString(QStringLiteral("yyyy-MM-dd")), it.value()});
    yieldSection(QStringLiteral("每日良率"), days, QStringLiteral("日期"));
    QList<std::pair<QString, Tally>> benches;
    for (auto it = d.byBench.cbegin(); it != d.byBench.cend(); ++it)
        benches.append({it.key(), it.value()});
    yieldSection(QStringLiteral("各工位良率"), benches, QStringLiteral("工位"));

    // Pareto: the causes by count, and the running share of all runs that did not pass.
    h += QStringLiteral("<h2>失败原因(帕累托图)</h2>\n");
    QList<std::pair<std::pair<int, QString>, qint64>> causes;
    for (auto it = d.notPassed.cbegin(); it != d.notPassed.cend(); ++it)
        causes.append({it.key(), it.value()});
    // Sorts most frequent first. Equal counts are ordered by outcome (Failed before CutShort by
    // enum order), then by diagnosis, so the order never depends on the hash.
    std::sort(causes.begin(), causes.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (causes.isEmpty()) {
        h += QStringLiteral("<p>没有失败的测试。</p>\n");
    } else {
        // Shares are of all runs that did not pass. Each such run is counted in exactly one cause,
        // so the running share ends at 100%: causes of 6, 3 and 1 give 60%, 90% and 100%.
        const qint64 total = d.all.failed + d.all.cut;
        QList<Bar> bars;
        QList<double> cumulative;
        QList<QStringList> table;
        qint64 running = 0;
        for (const auto &[key, count] : causes) {
            running += count;
            const QString label = key.second.isEmpty() ? QStringLiteral("(没有诊断)") : key.second;
            const bool cut = key.first == int(Outcome::CutShort);
            // The chart shows only the 20 largest causes, while the table lists all of them.
            if (bars.size() < 20) {
                bars.append({label, double(count), QString::fromLatin1(cut ? kCutColour : kFailColour), QString::number(count)});
                cumulative.append(100.0 * double(running) / double(total));
            }
            table.append({label, cut ? QStringLiteral("中断") : QStringLiteral("失败"), QString::number(count),
                          Percent(100.0 * double(count) / double(total)), Percent(100.0 * double(running) / double(total))});
        }
        // The y axis tops out at the largest count, which is the first cause after sorting.
        h += BarChart(QStringLiteral("失败原因"), bars, double(causes.first().second), QString(), cumulative) + QLatin1Char('\n');
        if (causes.size() > bars.size())
            h += QStringLiteral("<p class=\"note\">图中为前 %1 个原因,表中为全部 %2 个。</p>\n").arg(bars.size()).arg(causes.size());
        h += Figures(Table({QStringLiteral("诊断"), QStringLiteral("结果"), QStringLiteral("次数"),
                            QStringLiteral("占比"), QStringLiteral("累计")}, table));
    }

    h += QStringLiteral("<h2>测量值分布</h2>\n");
    if (d.measures.isEmpty())
        h += QStringLiteral("<p>这些记录没有测量值。</p>\n");
    // Writes one section per measurement name, in name order. A name read only as text, or never
    // read, gets the counts line but no chart.
    for (auto it = d.measures.cbegin(); it != d.measures.cend(); ++it) {
        const MeasureData &m = it.value();
        h += QStringLiteral("<h3>%1</h3>\n<p class=\"note\">限值 %2 · 通过 %3 · 临界 %4 · 失败 %5%6</p>\n")
                 .arg(HtmlText(it.key() + (m.units.isEmpty() ? QString() : QStringLiteral(" (") + m.units + QLatin1Char(')'))),
                      HtmlText(m.limits.isEmpty() ? QStringLiteral("—") : m.limits))
                 .arg(m.pass).arg(m.marginal).arg(m.fail)
                 .arg(m.textValues ? QStringLiteral(" · 非数值 %1").arg(m.textValues) : QString());
        if (m.values.isEmpty())
            continue;
        QList<std::pair<double, qint64>> bins;
        h += Histogram(it.key(), m, &bins) + QLatin1Char('\n');
        QList<QStringList> table;
        // Since kBins is above one, the width always comes from two bins; empty bins are left out
        // of the table.
        const double width = bins.size() > 1 ? bins[1].first - bins[0].first : 0;
        for (const auto &[from, count] : bins)
            if (count > 0)
                table.append({Num(from, 5), Num(from + width, 5), QString::number(count)});
        h += Figures(Table({QStringLiteral("从"), QStringLiteral("到"), QStringLiteral("次数")}, table));
    }

    h += QStringLiteral("<h2>重复测试的模块</h2>\n");
    // Keeps only IMEIs tested more than once, ordered by most runs first, then by IMEI.
    QList<std::pair<QString, Unit>> repeated;
    for (auto it = d.units.cbegin(); it != d.units.cend(); ++it)
        if (it.value().runs > 1)
            repeated.append({it.key(), it.value()});
    std::sort(repeated.begin(), repeated.end(), [](const auto &a, const auto &b) {
        return a.second.runs != b.second.runs ? a.second.runs > b.second.runs : a.first < b.first;
    });
    if (repeated.isEmpty()) {
        h += QStringLiteral("<p>没有模块测试过一次以上。</p>\n");
    } else {
        // The table is cut to repeatedRows rows, and this sentence says so when more modules
        // exist.
        h += QStringLiteral("<p>%1 个模块测试过一次以上%2。</p>\n").arg(repeated.size())
                 .arg(repeated.size() > m_options.repeatedRows
                          ? QStringLiteral(",下表为测试次数最多的 %1 个").arg(m_options.repeatedRows) : QString());
        QList<QStringList> table;
        for (const auto &[imei, u] : repeated.mid(0, m_options.repeatedRows))
            table.append({imei, QString::number(u.runs), QString::number(u.passed), OutcomeText(u.last),
                          u.lastAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
        h += Table({QStringLiteral("IMEI"), QStringLiteral("测试次数"), QStringLiteral("通过"),
                    QStringLiteral("最后结果"), QStringLiteral("最后测试")}, table);
    }
    h += QStringLiteral("</body>\n</html>\n");
    // Returned as UTF-8, matching the charset meta tag.
    return h.toUtf8();
}

} // namespace quillon::records

namespace quillon::records {

// Feeds the store's records that match `filter` through Add, then writes the page. Returns false
// with *error set when either step fails.
bool WriteHtmlReport(RecordStore &store, const RecordFilter &filter, const ReportOptions &options, const QString &path,
                     QString *error)
{
    HtmlReport report(options);
    RecordFilter walk = filter;
    walk.transcripts = false; // the report shows none
    // If the walk fails, *error is left as the store set it and nothing is written.
    if (!store.ForEach(walk, [&report](const RunRecord &r) { report.Add(r); }, error))
        return false;
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
    // leaves any earlier report at `path` in place.
    QSaveFile file(path);
    const QByteArray html = report.Html();
    if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace quillon::records
