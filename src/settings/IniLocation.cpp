/*
 * Decides where the settings file and the data folder live. DefaultSettingsFile and
 * WindowSettingsFile go through SettingsFileFor, which asks IsInstalledLocation whether to use the
 * program's folder or the per-user config home. LogFolderFor picks the log folder from the
 * configured value, the settings file's place and writability. AdoptSettingsFile copies a file
 * found beside an installed program into the per-user folder.
 */
#include "settings/IniLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillon {

namespace {

// For "/work/tool.v2.exe" this gives "/work/tool.v2.ini".
QString BesideProgram(const QString &programPath)
{
    // completeBaseName: only the last extension goes, as with "name.exe" on Windows.
    const QFileInfo program(programPath);
    return program.absolutePath() + QLatin1Char('/') + program.completeBaseName() + QLatin1String(".ini");
}

// The folder below the per-user config and data homes, the same for every program.
const QString kUserFolder = QStringLiteral("/quillon/");

} // namespace

QString ConfigHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString DataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

bool IsInstalledLocation(const QString &programDir, const QString &installBinDir)
{
    // Both sides are cleaned, so "bin/" and "./x/../bin" compare equal to "bin".
    const QString dir = QDir::cleanPath(QFileInfo(programDir).absoluteFilePath());
    if (!installBinDir.isEmpty() && dir == QDir::cleanPath(installBinDir))
        return true;
    // A folder the user cannot write into also counts as installed.
    return !QFileInfo(dir).isWritable();
}

QString SettingsFileFor(const QString &programPath, const QString &installBinDir, const QString &configHome)
{
    const QFileInfo program(programPath);
    if (!IsInstalledLocation(program.absolutePath(), installBinDir))
        return BesideProgram(programPath);
    return configHome + kUserFolder + program.completeBaseName() + QLatin1String(".ini");
}

QString DefaultSettingsFile()
{
    return SettingsFileFor(QCoreApplication::applicationFilePath(), QStringLiteral(QUILLON_INSTALL_BINDIR),
                           ConfigHome());
}

QString WindowSettingsFile()
{
    // Only the folder and the name "quillon" of this path are used, so no such program has to
    // exist.
    return SettingsFileFor(QCoreApplication::applicationDirPath() + QStringLiteral("/quillon"),
                           QStringLiteral(QUILLON_INSTALL_BINDIR), ConfigHome());
}

QString LogFolderFor(const QString &configured, const QString &settingsFile, const QString &configHome,
                     const QString &dataHome)
{
    const QDir beside = QFileInfo(settingsFile).absoluteDir();
    if (!configured.isEmpty())
        return QDir::cleanPath(beside.absoluteFilePath(configured));
    const QString perUser = QDir::cleanPath(dataHome + kUserFolder + QStringLiteral("logs"));
    // The settings file is the per-user one when its folder equals configHome/quillon; cleanPath
    // drops the trailing slash of kUserFolder.
    if (QDir::cleanPath(beside.absolutePath()) == QDir::cleanPath(configHome + kUserFolder))
        return perUser;
    const QFileInfo logs(beside.filePath(QStringLiteral("logs")));
    const QFileInfo folder(beside.absolutePath());
    // An existing "logs" must be a writable folder; otherwise the settings folder must be writable
    // so "logs" can be made there.
    const bool writable = logs.exists() ? logs.isDir() && logs.isWritable() : folder.isDir() && folder.isWritable();
    return writable ? logs.absoluteFilePath() : perUser;
}

void AdoptSettingsFile()
{
    const QString programPath = QCoreApplication::applicationFilePath();
    const QString file = DefaultSettingsFile();
    const QString beside = BesideProgram(programPath);
    if (file == beside)
        return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Copying only when no per-user file exists keeps a user's own per-user file untouched; a
    // failed copy is ignored.
    if (!QFileInfo::exists(file) && QFileInfo::exists(beside))
        QFile::copy(beside, file);
}

} // namespace quillon
