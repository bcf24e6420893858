#include "serial/PortMap.h"

#include <QRegularExpression>

namespace quillon {

QString DefaultDeviceName(int port)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    // Port 1 gives "/dev/ttyUSB0".
    return QStringLiteral("/dev/ttyUSB%1").arg(port - 1);
#endif
}

bool IsRemoteTarget(const QString &device)
{
    return device.startsWith(QLatin1String("rfc2217://"), Qt::CaseInsensitive)
        || device.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive);
}

bool ParseRemoteTarget(const QString &device, RemoteTarget *target)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(rfc2217|tcp)://(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9._-]+):([0-9]{1,5})$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(device);
    if (!match.hasMatch())
        return false;
    const int port = match.captured(3).toInt();
    // Five digits also let through 0 and values up to 99999, so the range is checked here.
    if (port < 1 || port > 65535)
        return false;
    // Nothing is written to `target` before this point, so a false return leaves it as it was.
    target->protocol = match.captured(1).compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0
        ? RemoteTarget::Protocol::RawTcp
        : RemoteTarget::Protocol::Rfc2217;
    QString host = match.captured(2);
    // "[::1]" becomes "::1".
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    target->host = host;
    target->port = quint16(port);
    return true;
}

PortTarget PortTargetFromValue(int port, const QString &mappedValue)
{
    const QString value = mappedValue.trimmed();
    if (value.isEmpty())
        return {DefaultDeviceName(port), false};
    if (value.compare(QLatin1String("simulator"), Qt::CaseInsensitive) == 0)
        return {QString(), true};
    return {value, false};
}

} // namespace quillon
