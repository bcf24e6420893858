#pragma once
// quillon-records report --html: one self-contained HTML file over the records (inline SVG
// charts and the figures behind each as a table; no script, no request outside the file).
// Every text from a record goes through one escape: control characters made visible as the
// session log writes them, then &, <, >, " and ' as entities.

#include "records/RecordQueries.h"
#include "records/RunRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace quillon::records {

struct ReportOptions {
    QString bench;       ///< only this bench; empty: every bench
    std::optional<QString> plan; ///< only this plan (name; "" the built-in sequence)
    QString period;      ///< the filters as one line for the title ("2026-12-01 … 2026-12-07")
    int repeatedRows = 500; ///< at most this many units tested more than once are listed
};

/// Takes the records one by one (any order) and writes the report.
class HtmlReport {
public:
    explicit HtmlReport(ReportOptions options);
    ~HtmlReport();
    HtmlReport(const HtmlReport &) = delete;
    HtmlReport &operator=(const HtmlReport &) = delete;

    void Add(const RunRecord &record);
    QByteArray Html(const QDateTime &generatedAt = QDateTime::currentDateTime()) const;

private:
    struct Data;
    ReportOptions m_options;
    Data *m_data;
};

class RecordStore;

/// Walks the records `filter` selects into the report and writes it to `path` (atomically);
/// false with *error when the records cannot be read or the file cannot be written.
bool WriteHtmlReport(RecordStore &store, const RecordFilter &filter, const ReportOptions &options, const QString &path,
                     QString *error);

/// Text as HTML text or attribute value: controls visible, markup characters as entities.
QString HtmlText(const QString &text);

} // namespace quillon::records
