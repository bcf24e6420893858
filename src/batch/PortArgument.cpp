/*
 * Turns one PORT argument into a PortSpec. "sim" or "sim:..." becomes a simulated module with its
 * start options parsed. "COMn" with n from 1 to kPortCount is resolved through the caller's
 * entryTarget, and anything else is kept as a device path, with the label left as the argument.
 */
#include "batch/PortArgument.h"

#include "serial/Speeds.h"

#include <QRegularExpression>

namespace quillon::batch {

std::optional<PortSpec> ParsePortArgument(const QString &argument,
                                          const std::function<PortTarget(int entry)> &entryTarget,
                                          QString *error)
{
    PortSpec port;
    port.argument = argument;
    port.label = argument;
    if (argument.trimmed().isEmpty()) {
        *error = QStringLiteral("an empty port argument");
        return std::nullopt;
    }
    if (argument == QLatin1String("sim") || argument.startsWith(QLatin1String("sim:"))) {
        port.simulator = true;
        // mid(4) drops the "sim:" prefix; for a bare "sim" it yields an empty text to parse.
        const auto options = sim::ParseStartOptionList(argument.mid(4), error);
        if (!options)
            return std::nullopt;
        port.simOptions = *options;
        return port;
    }
    static const QRegularExpression entryPattern(QStringLiteral("^COM([1-9][0-9]*)$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const auto match = entryPattern.match(argument);
    // A number past kPortCount falls through and is used as a device name. COM0 and COM01 never
    // match the pattern.
    if (match.hasMatch() && match.captured(1).toInt() <= kPortCount) {
        port.entry = match.captured(1).toInt();
        // The label is rebuilt in upper case, so "com3" shows as COM3.
        port.label = QStringLiteral("COM%1").arg(port.entry);
        const PortTarget target = entryTarget(port.entry);
        port.simulator = target.simulator;
        port.device = target.device;
        return port;
    }
    port.device = argument;
    return port;
}

} // namespace quillon::batch
