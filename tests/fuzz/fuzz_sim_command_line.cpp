// Any bytes as command lines for the simulated module: the V.250 line parser on the input as it
// is, then the whole module hearing it at 115200 bps (lines, bodies, echo, replies). No crash, no
// read past the input, bounded output; and whatever state the bytes left, a power pulse brings
// back a module that answers "AT" with OK.

#include "sim/AtCommandLine.h"
#include "sim/GsmModule.h"

#include <cstddef>
#include <cstdint>

using namespace quillon::sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto commands = ParseCommandLine(bytes)) {
        for (const AtCommand &c : *commands) {
            if (c.name.isEmpty() || c.name.size() > bytes.size() || c.args.size() > bytes.size())
                __builtin_trap();
        }
    }

    GsmModule module;
    qint64 nowMs = 1000;
    // In pieces of up to 64 bytes, 1 ms apart: faster than the line, as a pseudo-terminal allows.
    for (qsizetype at = 0; at < bytes.size(); at += 64) {
        module.ReceiveFromHost(bytes.mid(at, 64), GsmModule::kDefaultBaud, ++nowMs);
        if (module.TakeForHost(GsmModule::kDefaultBaud, nowMs).size() > GsmModule::kOutputLimit)
            __builtin_trap();
    }
    module.TakeForHost(GsmModule::kDefaultBaud, nowMs += 5000);
    module.PowerPulse();
    nowMs += GsmModule::kBootMs + 1000;
    module.TakeForHost(GsmModule::kDefaultBaud, nowMs);
    // A stored speed other than 115200 is the one state a restart keeps (as a real module does).
    const int baud = module.Baud() > 0 ? module.Baud() : GsmModule::kDefaultBaud;
    module.ReceiveFromHost("AT\r", baud, nowMs += 1);
    const QByteArray reply = module.TakeForHost(baud, nowMs += 2000);
    if (!reply.endsWith("\r\nOK\r\n"))
        __builtin_trap();
    return 0;
}
