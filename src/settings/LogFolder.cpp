/*
 * Cuts the ";" comment and blanks from the configured value, then applies LogFolderFor.
 */
#include "settings/LogFolder.h"

#include "settings/IniLocation.h"

namespace quillon {

QString ResolveLogFolder(const QString &configured, const QString &settingsFile)
{
    return LogFolderFor(configured.section(QLatin1Char(';'), 0, 0).trimmed(), settingsFile, ConfigHome(), DataHome());
}

} // namespace quillon
