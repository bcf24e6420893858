/*
 * Sends text to the serial port in chunks sized to the port's output buffer, keeping its progress
 * in one SendState. SendCommand and the Enter key both refuse text holding a character above 0xFF,
 * show the text in the command area, disable it and write the first chunk. PumpSend, driven from
 * outside, writes each later chunk once the port's output buffer is empty, and it finishes the
 * send when nothing is left. SendCommand also waits kReplyWaitMs behind the closed window gate,
 * and only then does TimerDelay_Timer clear WaitActive. A failed write goes through EndFailedSend,
 * which marks everything as sent and emits WriteFailed.
 */
#include "terminal/CommandExchange.h"

#include "terminal/Widgets.h"
#include "terminal/WindowGate.h"

namespace quillon {

CommandExchange::CommandExchange(SerialComm &comm, CommandArea &textOut, ReceiveText &received,
                                 Lamp &sendLamp, WindowGate &gate, QObject *parent)
    : QObject(parent), m_comm(comm), m_textOut(textOut), m_received(received),
      m_sendLamp(sendLamp), m_gate(gate)
{
}

// Stops at the first UTF-16 unit above 0xFF. A surrogate pair is quoted as two units so the
// message shows the whole character, but a high surrogate at the very end is quoted alone.
std::optional<QString> CommandExchange::UnsendableText(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).unicode() <= 0xFF)
            continue;
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        return QStringLiteral("“%1”不能按原样发送：串口每个字符只发一个字节，只能发送单字节（Latin-1）字符。"
                              "请删去或改写这个字符后再发送。")
            .arg(text.mid(i, length));
    }
    return std::nullopt;
}

void CommandExchange::SendCommand(const QString &command)
{
    if (!PortIsOpen() || m_closing)
        return;
    if (const auto refused = UnsendableText(command)) {
        Q_EMIT Refused(*refused);
        return;
    }
    // The CR LF becomes part of SendLength, so the command "AT" gives a SendLength of 4.
    m_textOut.SetText(command + QLatin1String("\r\n"));
    m_textOut.setEnabled(false);
    m_state.SendInProgress = true;
    m_state.ChunkSize = static_cast<qint16>(m_comm.OutBufferSize());
    m_state.SentCount = 0;
    m_sendLamp.SetColor(kLampGreen);
    m_state.SendLength = static_cast<qint32>(m_textOut.Text().size());
    // The receive area is emptied before the first write so that it holds only the replies to this
    // command.
    m_received.Clear();
    // On failure EndFailedSend has already ended the send, so there is no reply to wait for.
    if (!Write(TakeNextChunk()))
        return;

    m_state.WaitActive = true;
    {
        // Never entered again from inside its own wait: no input reaches the window meanwhile.
        WindowGate::Closed closed(m_gate);
        // While this runs, events keep flowing, and with them PumpSend, which sends the remaining
        // chunks.
        m_pacing->RunEvents(kReplyWaitMs, [this] { return !m_state.WaitActive; });
    }
    TimerDelay_Timer();
}

QString CommandExchange::TakeNextChunk()
{
    const qint32 start = m_state.SentCount;
    const qint32 rest = m_state.SendLength - m_state.SentCount;
    qint32 length;
    // The test is strict. With SendLength 10 and ChunkSize 4, the calls give [0,4), [4,8) and then
    // [8,10), leaving SentCount at 10.
    if (rest > m_state.ChunkSize) {
        length = m_state.ChunkSize;
        m_state.SentCount += m_state.ChunkSize;
    } else {
        length = rest;
        m_state.SentCount = m_state.SendLength;
    }
    m_textOut.SelectRange(start, length);
    // A negative length would make mid run to the end of the string, so it is clamped to an empty
    // chunk.
    return m_textOut.Text().mid(start, qMax(length, 0));
}

void CommandExchange::TimerDelay_Timer()
{
    m_state.WaitActive = false;
}

void CommandExchange::Delay(int mSec)
{
    if (mSec <= 0 || m_closing)
        return;
    m_pacing->RunEvents(mSec, [this] { return m_closing; });
}

void CommandExchange::Sleep(int mSec)
{
    m_pacing->Block(mSec);
}

int CommandExchange::TextOut_KeyPress(int code)
{
    // Only carriage return (13) sends; any other code is handed back unchanged so it is typed
    // normally.
    if (code != 13)
        return code;
    m_state.SendLength = static_cast<qint32>(m_textOut.Text().size());
    if (m_state.SendLength == 0)
        return 0;
    if (const auto refused = UnsendableText(m_textOut.Text())) {
        // Zeroing SendLength keeps PumpSend from seeing a pending chunk for the refused text.
        m_state.SendLength = 0;
        Q_EMIT Refused(*refused);
        return 0;
    }
    m_textOut.setEnabled(false);
    m_state.SendInProgress = true;
    m_state.ChunkSize = static_cast<qint16>(m_comm.OutBufferSize());
    m_state.SentCount = 0;
    m_sendLamp.SetColor(kLampGreen);
    const QString chunk = TakeNextChunk();
    // Only this first chunk gets a conditional CR. PumpSend adds a CR to every later chunk.
    const bool addCR = chunk.startsWith(QLatin1Char('a')) || chunk.startsWith(QLatin1Char('A'));
    // The result is not needed, because a failure has already ended the send inside Write.
    Write(addCR ? chunk + QLatin1Char('\r') : chunk);
    return 0;
}

void CommandExchange::PumpSend()
{
    // A failing buffer query skips this step only; the next tick tries again.
    int pending = -1;
    // A nonzero count means the previous chunk is still leaving the port.
    if (!Attempt([&] { pending = m_comm.OutBufferCount(); }) || pending != 0)
        return;
    if (m_state.SentCount < m_state.SendLength)
        Write(TakeNextChunk() + QLatin1Char('\r'));
    else if (m_state.SendInProgress)
        CompleteSend();
}

void CommandExchange::CompleteSend()
{
    m_state.SendInProgress = false;
    m_textOut.SetText(QString());
    m_textOut.setEnabled(true);
    m_textOut.SetCaretToStart();
    // Focus is taken only while the gate lets input reach the window.
    if (m_gate.IsWindowEnabled())
        m_textOut.setFocus();
    m_sendLamp.SetColor(kLampYellow);
}

void CommandExchange::ResetSendCounters()
{
    m_state.SendLength = 0;
    m_state.SentCount = 0;
    m_state.SendInProgress = false;
}

void CommandExchange::AbandonSend()
{
    ResetSendCounters();
    m_sendLamp.SetColor(kLampYellow);
}

bool CommandExchange::Write(const QString &text)
{
    try {
        // One byte per character; texts with characters beyond Latin-1 were refused before.
        m_comm.Output(text.toLatin1());
        return true;
    } catch (const CommError &error) {
        EndFailedSend(error);
        return false;
    }
}

void CommandExchange::EndFailedSend(const CommError &error)
{
    m_state.SendInProgress = false;
    // With SentCount at SendLength and SendInProgress false, PumpSend neither writes nor completes
    // anything more.
    m_state.SentCount = m_state.SendLength;
    if (PortIsOpen()) {
        m_textOut.SetText(QString());
        m_textOut.setEnabled(true);
    }
    m_sendLamp.SetColor(kLampYellow);
    // The window stays as it is: during SendCommand's wait it opens when the wait has run out.
    Q_EMIT WriteFailed(error);
}

} // namespace quillon
