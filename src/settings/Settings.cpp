#include "settings/Settings.h"

#include "settings/IniLocation.h"
#include "settings/PublicMod.h"

#include <algorithm>

namespace quillon::settings {

namespace {

QString Value(const QString &section, const QString &key)
{
    return CleanValue(ReadIniString(section, key));
}

bool Switch(const QString &section, const QString &key, bool defaultValue)
{
    return SwitchValue(Value(section, key)).value_or(defaultValue);
}

qint64 Size(const QString &section, const QString &key, qint64 defaultValue)
{
    return SizeValue(Value(section, key)).value_or(defaultValue);
}

} // namespace

PortTarget Port(int port)
{
    return PortTargetFromValue(port, Value(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(port)));
}

bool LogEnabled()
{
    return Switch(QStringLiteral("Log"), QStringLiteral("Enabled"), true);
}

QString LogFolder()
{
    return LogFolderFor(Value(QStringLiteral("Log"), QStringLiteral("Folder")), IniFilePath(), ConfigHome(),
                        DataHome());
}

qint64 LogFolderCapMB()
{
    return Size(QStringLiteral("Log"), QStringLiteral("MaxFolderMB"), 1024);
}

qint64 LogFreeFloorMB()
{
    return Size(QStringLiteral("Log"), QStringLiteral("MinFreeMB"), 200);
}

QString CentralDatabase()
{
    return Value(QStringLiteral("Records"), QStringLiteral("Database"));
}

bool AutoReopen()
{
    return Switch(QStringLiteral("Options"), QStringLiteral("AutoReopen"), true);
}

QString CleanValue(const QString &raw)
{
    QString value = raw.section(QLatin1Char(';'), 0, 0).trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value;
}

std::optional<bool> SwitchValue(const QString &value)
{
    const QString word = value.toLower();
    if (word == QLatin1String("on") || word == QLatin1String("yes") || word == QLatin1String("true"))
        return true;
    if (word == QLatin1String("off") || word == QLatin1String("no") || word == QLatin1String("false"))
        return false;
    bool isNumber = false;
    const qlonglong number = value.toLongLong(&isNumber);
    if (isNumber)
        return number != 0;
    return std::nullopt;
}

std::optional<qint64> SizeValue(const QString &value)
{
    // Digits only: "-1" or "1e3" is a slip, not a size; beyond a petabyte it is one too.
    if (value.isEmpty() || value.size() > 9
        || !std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return value.toLongLong();
}

} // namespace quillon::settings
