#pragma once
// Where port number n of the window's list leads: a device path or the built-in simulated module.
// The settings file's [Ports] section may map a port; this is the one place that reads such a
// value.

#include <QString>

namespace quillon {

/// "COM<n>" on Windows, "/dev/ttyUSB<n-1>" on Linux and other Unix systems.
QString DefaultDeviceName(int port);

struct PortTarget {
    QString device;         ///< device path; empty when `simulator` is set
    bool simulator = false; ///< the port leads to the simulated module
};

/// A port on another machine: "rfc2217://HOST:PORT" or "tcp://HOST:PORT" (scheme in any case,
/// an IPv6 host in brackets).
struct RemoteTarget {
    enum class Protocol { Rfc2217, RawTcp };
    Protocol protocol = Protocol::Rfc2217;
    QString host;
    quint16 port = 0;
};

/// Whether `device` is written as a remote target (well formed or not): such a value never
/// names a device node.
bool IsRemoteTarget(const QString &device);
/// The target `device` names; false for anything not a well-formed remote target.
bool ParseRemoteTarget(const QString &device, RemoteTarget *target);

/// `mappedValue` is the port's entry in [Ports], empty when absent. Empty or blank leads to the
/// default device; "simulator" (any case, blanks around ignored) to the simulated module; any
/// other value, trimmed, is the device path.
PortTarget PortTargetFromValue(int port, const QString &mappedValue);

} // namespace quillon
