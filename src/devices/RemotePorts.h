#pragma once
// The ports whose [Ports] entry names a network target, and whether each server answers now:
// for `quillon --list-ports`, which runs without the window and so can only ask the servers.

#include "serial/PortMap.h"

#include <QList>

#include <functional>

namespace quillon {

struct RemotePort {
    int port = 0;     ///< 1 = "COM 1"
    QString target;   ///< as the mapping writes it
    int failure = -1; ///< -1 not asked; 0 the server answered; else the open's number (8030 …, 8002)
};

/// Ports 1..6 whose mapping is a network target (well formed or not), in order.
QList<RemotePort> MappedRemotePorts(const std::function<PortTarget(int port)> &mapped);

/// Asks every server at once (a connection, dropped as soon as it is made), running the event
/// loop for at most `timeoutMs`; an attempt still under way then counts as no answer (8032).
void ProbeRemotePorts(QList<RemotePort> &ports, int timeoutMs);

} // namespace quillon
