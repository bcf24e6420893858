#pragma once
// Where the settings file and the data (session logs, records database) live, one rule for
// every program of the project. Run from a build folder (or any folder the user may write), the
// window keeps its settings file beside the executable, named after it, and the data in "logs"
// beside that file. Installed, the folder of the executable belongs to the system: the settings
// file is per user, in <config home>/quillon/, a file found beside the executable is copied
// there on the first start, and the data go to <data home>/quillon/logs.
//
// "Installed" means: the executable's folder is the install prefix's bin folder this build was
// configured for, or the user may not write into the executable's folder.
//
// The other programs (quillon-batch, quillon-records) read the window's file, and none of the
// folders depends on a program's own name.

#include <QString>

namespace quillon {

/// Whether a program in `programDir` counts as installed (see above).
bool IsInstalledLocation(const QString &programDir, const QString &installBinDir);

/// The settings file of the program `programPath`: `programDir/<name>.ini`, or, installed,
/// `configHome/quillon/<name>.ini`.
QString SettingsFileFor(const QString &programPath, const QString &installBinDir, const QString &configHome);

/// The settings file of this program (needs a QCoreApplication).
QString DefaultSettingsFile();

/// The window's settings file as the other programs find it: the file of a program named
/// "quillon" in this program's folder (needs a QCoreApplication).
QString WindowSettingsFile();

/// The folder of the session logs and the records database for the [Log] Folder= value
/// `configured` (comment already cut) and the settings file `settingsFile`:
/// - a value: as given when absolute, else relative to the settings file's folder;
/// - none, with the per-user settings file (in `configHome`/quillon/): `dataHome`/quillon/logs;
/// - none otherwise: "logs" beside the settings file when that exists writable or can be made
///   there, else `dataHome`/quillon/logs.
QString LogFolderFor(const QString &configured, const QString &settingsFile, const QString &configHome,
                     const QString &dataHome);

/// The per-user folders (XDG_CONFIG_HOME and XDG_DATA_HOME, or their defaults).
QString ConfigHome();
QString DataHome();

/// Start-up of an installed program: makes the per-user folder, and copies the settings file
/// beside the executable there when the per-user file does not exist yet. Nothing for a program
/// run from a build folder. Failures leave the program with defaults, as a missing file does.
void AdoptSettingsFile();

} // namespace quillon
