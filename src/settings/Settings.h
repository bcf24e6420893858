#pragma once
// The keys of the settings file beyond the window's port, speed and placement, each read here
// and nowhere else, with its default. Every reader reads the file in use (IniFilePath()) at each
// call, so an edit applies at the next read. The keys are listed in the README.
//
// One comment rule for all of them: a value ends at its first ";" (the rest is a comment, which
// WriteIniString keeps in its column), blanks around it are dropped, and one pair of enclosing
// quotes goes. A ";" therefore cannot be part of a value; a database URL writes it as %3B.

#include "serial/PortMap.h"

#include <QString>

#include <optional>

namespace quillon::settings {

/// [Ports] COM1..COM6: where entry `port` (1..6) of the port list leads (see PortTargetFromValue:
/// missing or empty is the platform's default device, "simulator" the simulated module).
PortTarget Port(int port);

/// [Log] Enabled: whether the session log is written (a switch, default on). The window and
/// quillon-batch both obey it; records are kept either way.
bool LogEnabled();

/// [Log] Folder: the folder of the session logs and the records database, resolved by
/// LogFolderFor (IniLocation.h) against the settings file in use.
QString LogFolder();

/// [Log] MaxFolderMB: the most the session logs in the log folder may take together, in MiB
/// (default 1024); past it the oldest logs are removed. 0 is no cap.
qint64 LogFolderCapMB();

/// [Log] MinFreeMB: the free space, in MiB, the log folder's disk keeps (default 200); below it
/// the session log pauses. 0 is no floor.
qint64 LogFreeFloorMB();

/// [Records] Database: the central database the records are copied to, a URL such as
/// postgresql://user:password@host/db; empty (the default) for none.
QString CentralDatabase();

/// [Options] AutoReopen: whether a port lost with its device is opened again when the device
/// returns (a switch, default on).
bool AutoReopen();

/// The comment rule above applied to a value as the profile routines read it.
QString CleanValue(const QString &raw);

/// A switch value (already cleaned), letter case ignored: "1", "on", "yes", "true" and any other
/// non-zero number give true; "0", "off", "no", "false" give false; anything else, the empty
/// value included, gives nullopt and the key keeps its default.
std::optional<bool> SwitchValue(const QString &value);

/// A size value (already cleaned): a whole number of 0 or more; anything else (a sign, a unit,
/// a fraction, the empty value) gives nullopt and the key keeps its default.
std::optional<qint64> SizeValue(const QString &value);

} // namespace quillon::settings
