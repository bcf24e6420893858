#pragma once
// Kept while callers move to settings::LogFolder(): the old entry point of the log folder rule.

#include <QString>

namespace quillon {

/// LogFolderFor (IniLocation.h) with the ";" comment of `configured` cut off and this user's
/// config and data homes.
QString ResolveLogFolder(const QString &configured, const QString &settingsFile);

} // namespace quillon
