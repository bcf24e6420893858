/*
 * Drives the port's open and closed states through the serial component and keeps the window in
 * step with them. Open applies the speed and the port number, opens, then sets RTS, starts the
 * poll timer, refreshes the line labels and unlocks the command area; Close undoes these steps and
 * shows neutral labels. m_portIsOpen becomes true only after every open step has run, so a failed
 * open leaves it false. The component's device-lost event runs Close, and write failures are
 * reported once per opening, only after running operations end.
 */
#include "connection/PortConnection.h"

#include "connection/ModemLines.h"
#include "terminal/CommandExchange.h"
#include "terminal/MessageSink.h"
#include "terminal/OperationTracker.h"
#include "terminal/Widgets.h"

#include <QComboBox>
#include <QPushButton>

namespace quillon {

namespace {
// Shown in the disabled command area while the port is closed; Close puts it there.
const QString kClosedPrompt = QStringLiteral("请先打开端口!");
} // namespace

// Counts leading ASCII digits only, since isDigit alone would also pass non-ASCII digits, then
// parses them. "115200bps" gives n = 6 and "115200"; "09600" gives "9600"; an entry with no
// leading digit, or with digits too long for a qlonglong, fails the parse and yields an empty
// string.
QString SpeedTextOf(const QString &entry)
{
    qsizetype n = 0;
    while (n < entry.size() && entry.at(n).isDigit() && entry.at(n).unicode() < 128)
        ++n;
    bool ok = false;
    const qlonglong speed = entry.left(n).toLongLong(&ok);
    return ok ? QString::number(speed) : QString();
}

// An entry without a speed gives ",N,8,1", a settings string that has no speed in it.
QString SettingsStringOf(const QString &entry)
{
    return SpeedTextOf(entry) + QLatin1String(",N,8,1");
}

PortConnection::PortConnection(SerialComm &comm, PortControls controls, ModemLines &lines,
                               CommandExchange &exchange, MessageSink &messages,
                               OperationTracker &operations, QObject *parent)
    : QObject(parent), m_comm(comm), m_controls(controls), m_lines(lines), m_exchange(exchange),
      m_messages(messages), m_operations(operations)
{
    // Asks Qt for millisecond accuracy, which matters for an interval as short as 5 ms.
    m_timerRead.setTimerType(Qt::PreciseTimer);
    connect(&m_comm, &SerialComm::OnComm, this, &PortConnection::MSComm_OnComm);
}

void PortConnection::ComStartStop_Click()
{
    if (m_portIsOpen)
        Close();
    else
        Open(OpenedBy::User);
}

// When the port is already open, no open is tried and the result is true.
bool PortConnection::Reopen()
{
    if (!m_portIsOpen)
        Open(OpenedBy::Reopen);
    return m_portIsOpen;
}

void PortConnection::Open(OpenedBy by)
{
    const QString speedEntry = m_controls.ComboSpeed->currentText();
    // A refused speed leaves the port to open with its earlier settings.
    Attempt([&] { m_comm.SetSettings(SettingsStringOf(speedEntry)); });
    const QString settings = SettingsStringOf(speedEntry);
    // Combo position 0 becomes port number 1. The number is set before SetPortOpen so that the
    // open uses it.
    Attempt([&] { m_comm.SetCommPort(m_controls.ComboPort->currentIndex() + 1); });
    try {
        m_comm.SetPortOpen(true);
    } catch (const CommError &error) {
        // Only an open started by the user shows the message. Each detail source is called with
        // the error number, and their texts are appended in the order they were added.
        if (by == OpenedBy::User) {
            QString detail;
            for (const auto &source : m_openFailureDetails)
                detail += source(error.number());
            m_messages.Plain(QStringLiteral("串口不能被打开:") + m_controls.ComboPort->currentText() +
                             QLatin1Char(' ') + settings + QLatin1String("\r\n") +
                             StandardErrorText(error.number()) + detail);
        }
        // A component that still reports itself open after the failure is closed, so the next
        // attempt starts from a closed port.
        Attempt([&] {
            if (m_comm.PortOpen())
                m_comm.SetPortOpen(false);
        });
        return;
    }

    // The component always reads everything as bytes, without handshake and without data
    // events (InputLen 0, InputMode 1, Handshaking 0, RThreshold 0, SThreshold 0): only RTS
    // is left to set.
    Attempt([this] { m_comm.SetRTSEnable(true); });

    m_timerRead.setInterval(kPollIntervalMs);
    m_timerRead.start();
    Attempt([this] { m_lines.ShowLineStates(); });
    m_exchange.ResetSendCounters();
    // The flag is set only after all open steps. Clearing m_writeFailureShown lets
    // ReportWriteFailure show one message per opening.
    m_portIsOpen = true;
    m_writeFailureShown = false;
    m_controls.ComStartStop->setText(QStringLiteral("关 闭 端 口"));
    m_controls.ComboPort->setEnabled(false);
    m_controls.ComboSpeed->setEnabled(true);
    m_controls.TextOut->setEnabled(true);
    m_controls.TextOut->SetText(QString());
    // A reopen happens while the user works elsewhere: an Enter meant for the message area
    // must not send the command area.
    if (by == OpenedBy::User)
        m_controls.TextOut->setFocus();
    m_controls.Window->setWindowTitle(QStringLiteral("Korvel电子-连接 ") +
                                      m_controls.ComboPort->currentText() +
                                      QStringLiteral(" 状态") + SpeedTextOf(speedEntry));
}

// Each step runs even when the component refuses the close, so the window always ends in its
// closed state, with a title that names neither port nor speed.
void PortConnection::Close()
{
    m_timerRead.stop();
    Attempt([this] { m_comm.SetPortOpen(false); });
    m_portIsOpen = false;
    m_controls.ComStartStop->setText(QStringLiteral("打 开 端 口"));
    m_controls.ComboPort->setEnabled(true);
    m_controls.ComboSpeed->setEnabled(true);
    m_controls.TextOut->setEnabled(false);
    m_controls.TextOut->SetText(kClosedPrompt);
    m_lines.ShowNeutral(false);
    m_controls.Window->setWindowTitle(QStringLiteral("Korvel电子设备测试程序 "));
}

void PortConnection::ComboSpeed_Click()
{
    const QString entry = m_controls.ComboSpeed->currentText();
    // A refused speed returns before the title changes. While the port is closed, an accepted
    // speed is kept for the next open and the closed title stays.
    if (!Attempt([&] { m_comm.SetSettings(SettingsStringOf(entry)); }) || !m_portIsOpen)
        return;
    m_controls.Window->setWindowTitle(QStringLiteral("Korvel电子测试中连接 ") +
                                      m_controls.ComboPort->currentText() +
                                      QStringLiteral(" 状态") + SettingsStringOf(entry) +
                                      QStringLiteral(" ......"));
}

void PortConnection::SelectSpeed(int index)
{
    m_controls.ComboSpeed->setCurrentIndex(index);
    ComboSpeed_Click();
}

int PortConnection::SpeedEntryCount() const { return m_controls.ComboSpeed->count(); }

bool PortConnection::SetPortSpeedOnly(int index)
{
    // itemText of a position outside the list is empty, so the settings string becomes ",N,8,1",
    // which has no speed.
    const QString entry = m_controls.ComboSpeed->itemText(index);
    return Attempt([&] { m_comm.SetSettings(SettingsStringOf(entry)); });
}

void PortConnection::MSComm_OnComm()
{
    // Any other event, or a loss while already closed, is ignored. The pending send is abandoned
    // after the window has run its close steps.
    if (m_comm.CommEvent() == CommEventCode::DeviceLost && m_portIsOpen) {
        Close();
        m_exchange.AbandonSend();
    }
}

void PortConnection::ReportWriteFailure(const CommError &error)
{
    if (m_writeFailureShown)
        return;
    // The text is built now, so it names the port selected when the write failed, even if it is
    // shown later; the lambda keeps its own copy.
    m_writeFailureShown = true;
    // Shown during an operation, the box would hold its wait open until OK.
    const QString text = QStringLiteral("串口写入失败:") + m_controls.ComboPort->currentText() +
                         QLatin1String("\r\n") + StandardErrorText(error.number());
    m_operations.WhenIdle(this, [this, text] { m_messages.Plain(text); });
}

} // namespace quillon
