#include "settings/Settings.h"

#include "settings/IniLocation.h"
#include "settings/PublicMod.h"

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

} // namespace quillon::settings
