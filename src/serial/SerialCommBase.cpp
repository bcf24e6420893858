/*
 * Keeps the serial port's held state (port number, settings, DTR/RTS, open flag, last input lines)
 * and passes each public call through a closed-port check to a device hook, publishing a port
 * event when an observer listens. Changes in the input lines and a lost device become OnComm
 * events, always delivered later from the event loop by queued invocation. A backend reports
 * trouble with SuspectLoss, which sets a flag and queues at most one CheckForLoss, or with
 * CheckLossNow, which decides at once. DeviceLost closes the port and raises its event.
 */
#include "serial/SerialCommBase.h"

#include <QMetaObject>

namespace quillon {

SerialCommBase::SerialCommBase(QObject *parent) : SerialComm(parent) {}

template <typename Fill>
void SerialCommBase::Publish(PortEventKind kind, Fill fill)
{
    // The fill lambda runs only when an observer listens, so the event and any copy of the bytes
    // are never built otherwise.
    if (!Activity().IsObserved())
        return;
    PortEvent event;
    event.kind = kind;
    event.port = m_port;
    fill(event);
    Activity().Publish(std::move(event));
}

void SerialCommBase::SetCommPort(int port)
{
    if (port < 1 || port > 255)
        throw CommError(CommErrorNumber::PortAbsent, QStringLiteral("invalid port number %1").arg(port));
    m_port = port;
}

void SerialCommBase::SetSettings(const QString &settings)
{
    // ParseSettingsSpeed answering 0 means the string is refused; the held settings then stay as
    // they were.
    const int baud = ParseSettingsSpeed(settings);
    if (baud == 0) {
        throw CommError(CommErrorNumber::InvalidSettings,
                        QStringLiteral("settings \"%1\" cannot be applied").arg(settings));
    }
    // The device speed changes before the held values, so when DeviceSetBaud throws, m_baud and
    // m_settings keep the earlier speed.
    if (m_open)
        DeviceSetBaud(baud);
    m_baud = baud;
    // Only the speed is kept and the rest is written fixed. For example, a parsed 19200 is held as
    // "19200,N,8,1".
    m_settings = QStringLiteral("%1,N,8,1").arg(baud);
    if (m_open)
        Publish(PortEventKind::SpeedChanged, [this](PortEvent &e) { e.settings = m_settings; });
}

void SerialCommBase::SetPortOpen(bool open)
{
    if (open == m_open) {
        if (open)
            throw CommError(CommErrorNumber::PortAlreadyOpen, QStringLiteral("port already open"));
        return;
    }
    // A suspicion from the earlier state is dropped, so a queued CheckForLoss finds nothing to do
    // after this open or close.
    m_lossSuspected = false;
    if (open) {
        // DeviceOpen throws before m_open is set, so a failed open leaves the port closed and
        // publishes no Opened event.
        DeviceOpen();
        m_open = true;
        Publish(PortEventKind::Opened, [this](PortEvent &e) {
            e.device = DeviceDescription();
            e.settings = m_settings;
        });
        // The line states at open become the baseline, so the first read reports changes since the
        // open and not since the all-false closed state.
        m_lastLines = DeviceLines();
    } else {
        m_open = false;
        DeviceClose();
        Publish(PortEventKind::Closed, [](PortEvent &) {});
    }
}

void SerialCommBase::ThrowIfClosed(const char *what) const
{
    if (!m_open) {
        throw CommError(CommErrorNumber::PortNotOpen,
                        QStringLiteral("%1 on a closed port").arg(QLatin1String(what)));
    }
}

int SerialCommBase::InBufferCount()
{
    ThrowIfClosed("InBufferCount");
    return DeviceInBufferCount();
}

QByteArray SerialCommBase::Input()
{
    ThrowIfClosed("Input");
    QByteArray bytes = DeviceInput();
    if (!bytes.isEmpty())
        Publish(PortEventKind::Received, [&bytes](PortEvent &e) { e.bytes = bytes; });
    return bytes;
}

void SerialCommBase::Output(const QByteArray &bytes)
{
    ThrowIfClosed("Output");
    try {
        // On a CommError, WriteFailed is published and the same error is rethrown. Sent is
        // published only after a successful write.
        DeviceOutput(bytes);
    } catch (const CommError &error) {
        Publish(PortEventKind::WriteFailed, [&error](PortEvent &e) {
            e.errorNumber = error.number();
            e.errorText = error.text();
        });
        throw;
    }
    Publish(PortEventKind::Sent, [&bytes](PortEvent &e) { e.bytes = bytes; });
}

int SerialCommBase::OutBufferCount()
{
    ThrowIfClosed("OutBufferCount");
    return DeviceOutBufferCount();
}

void SerialCommBase::SetDTREnable(bool enable)
{
    // The held value is kept even while closed, because DeviceOpen applies DTREnable() at the next
    // open.
    m_dtr = enable;
    if (m_open) {
        DeviceSetDtr(enable);
        Publish(PortEventKind::DtrSet, [enable](PortEvent &e) { e.state = enable; });
    }
}

void SerialCommBase::SetRTSEnable(bool enable)
{
    m_rts = enable;
    if (m_open) {
        DeviceSetRts(enable);
        Publish(PortEventKind::RtsSet, [enable](PortEvent &e) { e.state = enable; });
    }
}

InputLineStates SerialCommBase::ReadLines()
{
    if (!m_open)
        return {};
    const InputLineStates lines = DeviceLines();
    if (!m_open) // the read found the device gone
        return {};
    // When a line's state differs, its OnComm code is raised and its new state is published. For
    // example, CTS held false and read true raises CtsChanged with state true.
    const auto changed = [this](bool was, bool now, int code, PortEventKind kind) {
        if (was == now)
            return;
        RaiseEvent(code);
        Publish(kind, [now](PortEvent &e) { e.state = now; });
    };
    changed(m_lastLines.cts, lines.cts, CommEventCode::CtsChanged, PortEventKind::CtsChanged);
    changed(m_lastLines.dsr, lines.dsr, CommEventCode::DsrChanged, PortEventKind::DsrChanged);
    changed(m_lastLines.cd, lines.cd, CommEventCode::CdChanged, PortEventKind::CdChanged);
    // The baseline moves to this read, so each change is reported once.
    m_lastLines = lines;
    return lines;
}

// Each of these reads all three lines, so a change on another line raises that line's event as
// well.
bool SerialCommBase::DSRHolding() { return ReadLines().dsr; }
bool SerialCommBase::CTSHolding() { return ReadLines().cts; }
bool SerialCommBase::CDHolding() { return ReadLines().cd; }

void SerialCommBase::DeviceLost()
{
    if (!m_open)
        return;
    m_open = false;
    m_lossSuspected = false;
    DeviceClose();
    Publish(PortEventKind::Lost, [](PortEvent &) {});
    RaiseEvent(CommEventCode::DeviceLost);
}

void SerialCommBase::SuspectLoss()
{
    if (!m_open)
        return;
    // Repeated suspicions before the check runs queue only one check.
    m_lossSuspected = true;
    if (m_lossCheckQueued)
        return;
    m_lossCheckQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before the check, so a suspicion raised during CheckForLoss can
            // queue a new one.
            m_lossCheckQueued = false;
            CheckForLoss();
        },
        Qt::QueuedConnection);
}

void SerialCommBase::CheckForLoss()
{
    // The suspicion may have been cleared since it was queued, by SetPortOpen or DeviceLost.
    if (!m_lossSuspected)
        return;
    m_lossSuspected = false;
    if (!m_open)
        return;
    if (DeviceGone())
        DeviceLost();
    else
        DeviceStillThere();
}

void SerialCommBase::CheckLossNow()
{
    if (!m_open)
        return;
    m_lossSuspected = true;
    CheckForLoss();
}

void SerialCommBase::RaiseEvent(int code)
{
    // CommEvent reads the new code at once, even before the queued OnComm is delivered.
    m_commEvent = code;
    // CommEvent is set again on delivery: a later event may have overwritten it meanwhile, and the
    // handler must read the code of the event it is called for.
    QMetaObject::invokeMethod(
        this,
        [this, code] {
            m_commEvent = code;
            Q_EMIT OnComm();
        },
        Qt::QueuedConnection);
}

} // namespace quillon
