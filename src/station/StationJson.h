#pragma once
// The page's two messages as JSON (UTF-8, every text encoded by QJsonDocument, so no module text
// can end a string or the message): the ports with the counts since start, and the last runs.
// Texts are cut to a bounded length, so one module answering a flood cannot swell every message.

#include "station/StationView.h"

#include <QByteArray>
#include <QList>

namespace quillon::station {

inline constexpr int kTextLimit = 200;      ///< characters kept of one text (IMEI, diagnosis, …)
inline constexpr int kLongTextLimit = 2000; ///< of the identification

struct StationCounts {
    int tested = 0;
    int passed = 0;
    int failed = 0;
    int cut = 0;
};

/// `text` cut to `limit` characters with "…" when longer.
QString Bounded(const QString &text, int limit = kTextLimit);

QByteArray PortsMessage(const QList<PortView> &ports, const StationCounts &counts, const QDateTime &since);
QByteArray RunsMessage(const QList<RunView> &runs);

} // namespace quillon::station
