/*
 * Lists the mapped ports that point at a network server, then asks all of those servers at once
 * inside one nested event loop. MappedRemotePorts keeps the remote, non-simulator targets of ports
 * 1 to 6 with failure -1. ProbeRemotePorts gives each parsable target a probe and counts the
 * outstanding probes. The loop quits when that count reaches zero or the timeout fires.
 */
#include "devices/RemotePorts.h"

#include "serial/RemoteProbe.h"
#include "serial/SerialComm.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <vector>

namespace quillon {

QList<RemotePort> MappedRemotePorts(const std::function<PortTarget(int)> &mapped)
{
    QList<RemotePort> ports;
    for (int port = 1; port <= 6; ++port) { // the six entries of the port list
        const PortTarget target = mapped(port);
        if (!target.simulator && IsRemoteTarget(target.device))
            ports.append(RemotePort{port, target.device, -1});
    }
    return ports;
}

void ProbeRemotePorts(QList<RemotePort> &ports, int timeoutMs)
{
    QEventLoop loop;
    std::vector<std::unique_ptr<RemoteProbe>> probes;
    int pending = 0;
    for (RemotePort &p : ports) {
        RemoteTarget parsed;
        if (!ParseRemoteTarget(p.target, &parsed)) {
            p.failure = CommErrorNumber::PortAbsent;
            continue;
        }
        // Preset to the timeout number, so a probe still unfinished when the timer quits the loop
        // keeps it.
        p.failure = CommErrorNumber::RemoteTimedOut;
        auto probe = std::make_unique<RemoteProbe>();
        QObject::connect(probe.get(), &RemoteProbe::Finished, &loop, [&p, &pending, &loop, raw = probe.get()] {
            p.failure = raw->FailureNumber();
            if (--pending == 0)
                loop.quit();
        });
        ++pending;
        probe->Start(p.target);
        probes.push_back(std::move(probe));
    }
    if (pending == 0)
        return;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    for (auto &probe : probes)
        probe->disconnect(&loop);
}

} // namespace quillon
