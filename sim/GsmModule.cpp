/*
 * Simulates a GSM module on a serial line, run on a virtual clock in microseconds that moves only
 * when the host side calls in with its current time. Bytes from the host are placed one character
 * time apart and fed through HandleByte, which builds an AT command line or a message body and
 * queues it as a job due after the reply delay. Advance steps the clock and runs, in time order,
 * the end of start-up, due jobs and incoming-call rings; ExecuteLine checks every command on a
 * line before any runs, then queues the reply. Emit stamps each output byte with the time its
 * transmission ends, and TakeForHost hands over only the bytes whose time has passed, turned into
 * noise when the host reads at another speed. The settings in use (m_p) are reloaded from the
 * stored profile (m_stored) at each start-up, which is why setters that must outlast a restart
 * write both.
 */
#include "sim/GsmModule.h"

#include <limits>

namespace quillon::sim {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;
// Lines waiting for their reply: a host that floods complete lines loses the excess, as a
// module whose command buffer is full would.
constexpr std::size_t kMaxJobs = 16;

// Ten bits per character (start bit, eight data bits, stop bit), rounded up: at 115200 bps,
// 10,115,199 / 115200 gives 87 µs; at 9600 bps, 1042 µs.
qint64 ByteUs(int baud)
{
    return (10'000'000 + baud - 1) / baud;
}

bool IsSpeed(int baud)
{
    for (int s : GsmModule::kSpeeds) {
        if (s == baud)
            return true;
    }
    return false;
}

// Turns received text into a one-line form for the log, with CR and LF named and other control or
// non-ASCII bytes shown as two upper-case hex digits in angle brackets.
QString Printable(QByteArrayView bytes)
{
    QString out;
    for (char c : bytes) {
        const auto u = quint8(c);
        if (u == '\r')
            out += QStringLiteral("<CR>");
        else if (u == '\n')
            out += QStringLiteral("<LF>");
        else if (u < 0x20 || u >= 0x7F)
            out += QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += QLatin1Char(c);
    }
    return out;
}

// What a receiver at the wrong speed makes of one byte: framing noise, never plain text.
char Noise(char byte, int sentBaud, int readBaud)
{
    // The top bit is always set, so a byte read at the wrong speed can never arrive as a plain
    // ASCII character, and the same byte and pair of speeds always give the same noise.
    return char(0x80 | ((quint8(byte) * 31 + sentBaud / 300 + readBaud / 300) & 0x7F));
}

} // namespace

// The stored profile starts from the factory one but with the default speed, so the first start-up
// answers at kDefaultBaud. Stored messages go into the slot before their 1-based index.
GsmModule::GsmModule()
{
    m_stored = m_factory;
    m_stored.ipr = kDefaultBaud;
    m_p = m_stored;
    m_clock = {24, 5, 20, 8, 30, 0, 32};
    for (const StoredMessage &m : DefaultMessages())
        m_store[m.index - 1] = m;
}

GsmModule::~GsmModule() = default;

// ---- SerialPeer -----------------------------------------------------------------------------

void GsmModule::HostOpened(int baud, qint64 nowMs)
{
    Q_UNUSED(baud);
    // Running the clock up to the open first lets events that fell due while the port was closed
    // happen before the old output is dropped.
    Advance(nowMs * 1000);
    // What went out while nobody listened is gone.
    while (!m_out.empty() && m_out.front().doneUs <= m_nowUs)
        m_out.pop_front();
    m_hostOpen = true;
    // The next HostLines call is then treated as the first report, so a DTR already low is timed
    // from that call and not from an earlier value.
    m_dtrKnown = false;
}

void GsmModule::HostClosed(qint64 nowMs)
{
    Advance(nowMs * 1000);
    m_hostOpen = false;
    m_dtrKnown = false;
}

void GsmModule::ReceiveFromHost(const QByteArray &bytes, int baud, qint64 nowMs)
{
    // The batch is taken to have finished arriving at nowMs, so the bytes are placed backwards
    // from that time: three bytes at 115200 bps ending at 10 ms arrive at 9826, 9913 and 10000 µs.
    const qint64 endUs = nowMs * 1000;
    const qint64 byteUs = baud > 0 ? ByteUs(baud) : 0;
    int ignored = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The last byte finished at nowMs; the ones before it one character time apart each.
        const qint64 atUs = qMax(m_nowUs, endUs - (bytes.size() - 1 - i) * byteUs);
        Advance(atUs);
        // A byte is judged at its own arrival time, after Advance, so a start-up that ends partway
        // through the batch lets the later bytes in.
        const bool taken = m_powered && !m_booting && Understands(bytes[i], baud);
        if (taken)
            HandleByte(bytes[i], baud, atUs);
        else
            ++ignored;
    }
    Advance(endUs);
    if (ignored) {
        // Only one log entry is written per batch, giving the reason that holds at the end of the
        // batch.
        const QString why = !m_powered ? QStringLiteral("powered off")
            : m_booting                ? QStringLiteral("starting up")
                                       : QStringLiteral("module at %1 bps").arg(m_speed);
        Log(LogEvent::Kind::Ignored, baud,
            QStringLiteral("%1 byte(s) not understood (%2)").arg(ignored).arg(why));
    }
}

QByteArray GsmModule::TakeForHost(int baud, qint64 nowMs)
{
    Advance(nowMs * 1000);
    QByteArray out;
    while (!m_out.empty() && m_out.front().doneUs <= m_nowUs) {
        const OutByte o = m_out.front();
        m_out.pop_front();
        // Each byte carries the speed it was sent at, so a speed change in the middle of the queue
        // garbles only the bytes sent at the other speed.
        out.append(o.baud == baud ? o.byte : Noise(o.byte, o.baud, baud));
    }
    return out;
}

void GsmModule::HostLines(bool dtr, bool rts, qint64 nowMs)
{
    Q_UNUSED(rts);
    Advance(nowMs * 1000);
    if (!m_dtrKnown) {
        // The first report after the port opens: a line already low counts from now.
        m_dtrKnown = true;
        m_dtr = dtr;
        // -1 marks a line that is high; a line already low when the port opens is counted from
        // now, so it must still stay low for kMinPowerPulseMs before it can switch the module on.
        m_dtrLowSinceUs = dtr ? -1 : m_nowUs;
        return;
    }
    if (m_dtr && !dtr) {
        m_dtrLowSinceUs = m_nowUs;
        // Only &D values other than 0 act on DTR, and only during message input.
        if (m_powered && m_input == Input::Body && m_p.dtrMode != 0) {
            // &D1/&D2: losing DTR returns the module to command state.
            m_input = Input::Idle;
            m_bodyRequest.reset();
            Log(LogEvent::Kind::State, 0, QStringLiteral("DTR dropped: message input abandoned"));
        }
    } else if (!m_dtr && dtr) {
        // A pulse needs a known start of the low period and a low period of at least
        // kMinPowerPulseMs; a rising edge while the module is on only clears the timer.
        const bool pulse = m_dtrLowSinceUs >= 0
            && m_nowUs - m_dtrLowSinceUs >= kMinPowerPulseMs * 1000;
        m_dtrLowSinceUs = -1;
        if (pulse && !m_powered) {
            Log(LogEvent::Kind::State, 0, QStringLiteral("DTR pulse: switching on"));
            PowerOn();
        }
    }
    m_dtr = dtr;
}

PeerLines GsmModule::Lines(qint64 nowMs)
{
    Advance(nowMs * 1000);
    PeerLines lines;
    // While the module is off or starting up, all its lines read low whatever SetInputLines set;
    // CD follows any call, a ringing one too.
    const bool up = m_powered && !m_booting;
    lines.dsr = up && m_dsr;
    lines.cts = up && m_cts;
    lines.cd = up && m_call.has_value();
    return lines;
}

// ---- State setters --------------------------------------------------------------------------

void GsmModule::SetSimState(SimState state)
{
    m_simAtPowerOn = state;
    m_sim = state;
    // Changing the card resets the PIN attempt counter to its full three.
    m_pinAttempts = 3;
}

void GsmModule::SetRegistration(std::optional<Registration> registration)
{
    // std::nullopt only marks registration as unreported; the settings and status from earlier
    // calls are left as they are.
    m_registrationReported = registration.has_value();
    if (!registration)
        return;
    const int before = ReportedStat();
    // The value is written to the factory, stored and active profiles alike so that it survives
    // the restart in FinishBoot, which copies m_stored into m_p; n is clamped into 0..2.
    m_factory.creg = m_stored.creg = m_p.creg = qBound(0, registration->n, 2);
    m_stat = registration->stat;
    // The +CREG line is sent only when what ReportedStat shows actually changes, so repeating the
    // same status sends nothing.
    if (m_powered && !m_booting && m_p.creg > 0 && ReportedStat() != before)
        EmitUnsolicited(CregLine(true));
}

void GsmModule::SetSignalQuality(int rssi, int ber)
{
    m_rssi = rssi;
    m_ber = ber;
}

void GsmModule::SetEcho(bool on)
{
    m_factory.echo = m_stored.echo = m_p.echo = on;
}

void GsmModule::SetBaud(int baud)
{
    baud = qMax(0, baud);
    // Writing both the stored and the active profile keeps the speed through a restart; 0 selects
    // automatic detection, which Emit treats as having no speed to send at.
    m_stored.ipr = m_p.ipr = baud;
    m_speed = baud;
}

void GsmModule::SetPowered(bool on)
{
    if (on)
        PowerOn();
    else
        PowerOff();
}

void GsmModule::PowerPulse()
{
    if (m_powered) {
        // A restart: what was queued for the line is lost with the power, as is the input.
        m_out.clear();
        // Without resetting the transmit time, the first byte after the restart would wait behind
        // the bytes that were just discarded.
        m_txFreeUs = m_nowUs;
        m_line.clear();
        m_lineOverflow = false;
        Log(LogEvent::Kind::State, 0, QStringLiteral("power pulse: restarting"));
        StartBoot();
        return;
    }
    Log(LogEvent::Kind::State, 0, QStringLiteral("power pulse: switching on"));
    PowerOn();
}

void GsmModule::StartIncomingCall(const QString &number)
{
    if (m_call)
        return;
    Call call;
    call.state = Call::State::Incoming;
    call.incoming = true;
    call.number = number;
    call.sinceUs = m_nowUs;
    // The first ring falls due at once, and Advance sounds it on its next call as long as the
    // module is on and started.
    call.nextRingUs = m_nowUs;
    m_call = call;
    Log(LogEvent::Kind::State, 0, QStringLiteral("incoming call from %1").arg(number));
}

void GsmModule::EndCall()
{
    if (!m_call)
        return;
    const bool connected = m_call->state == Call::State::Active;
    m_call.reset();
    // NO CARRIER is sent only for a call that was answered; an unanswered incoming call ends
    // without any output.
    if (connected && m_powered && !m_booting)
        EmitUnsolicited("NO CARRIER");
    Log(LogEvent::Kind::State, 0, QStringLiteral("call ended by the far end"));
}

void GsmModule::SetInputLines(bool dsr, bool cts)
{
    m_dsr = dsr;
    m_cts = cts;
}

void GsmModule::SetClock(const PduTimestamp &time)
{
    m_clock = time;
    // Before the first time report there is no current time to count from, so -1 leaves it to
    // Advance to use the first time it sees.
    m_clockSetUs = m_timeSeen ? m_nowUs : -1;
}

QList<StoredMessage> GsmModule::StoredMessages() const
{
    // The messages come out in slot order, with empty slots skipped.
    QList<StoredMessage> out;
    for (const auto &m : m_store) {
        if (m)
            out.append(*m);
    }
    return out;
}

bool GsmModule::SetStoredMessage(int index, int status, const QByteArray &pduOctets)
{
    // Indices are 1-based, from 1 to kStorageSize; a rejected index changes nothing.
    if (index < 1 || index > kStorageSize)
        return false;
    m_store[index - 1] = StoredMessage{index, status, pduOctets};
    return true;
}

// ---- Time -----------------------------------------------------------------------------------

void GsmModule::Advance(qint64 untilUs)
{
    // The first call to Advance fixes, from the first time seen, the points that SetClock and
    // registration count from.
    if (m_clockSetUs < 0)
        m_clockSetUs = qMax(m_nowUs, untilUs);
    if (m_registeredFromUs < 0)
        m_registeredFromUs = qMax(m_nowUs, untilUs) + m_registerAfterUs;
    m_timeSeen = true;
    const qint64 ringUs = kRingIntervalMs * 1000;
    // Each pass runs the earliest of the three kinds of event that falls due by untilUs; at equal
    // times start-up goes first, then a job, then a ring, because each later candidate must be
    // strictly earlier to replace one already chosen.
    for (;;) {
        enum { None, Boot, Job, Ring } what = None;
        qint64 next = std::numeric_limits<qint64>::max();
        if (m_booting) {
            next = m_bootDoneUs;
            what = Boot;
        }
        // Only the front job is looked at: HandleByte gives each new job a due time no earlier
        // than the last queued one, so the queue stays in time order.
        if (!m_jobs.empty() && m_jobs.front().dueUs < next) {
            next = m_jobs.front().dueUs;
            what = Job;
        }
        if (m_call && m_call->state == Call::State::Incoming && m_powered && !m_booting
            && m_call->nextRingUs < next) {
            // After a long gap only the latest ring is sounded; the missed ones still count
            // towards automatic answering.
            if (untilUs - m_call->nextRingUs >= ringUs) {
                // If untilUs is 3.5 intervals past the due ring, missed is 3: the due time moves
                // on three intervals and three rings are counted, and the ring at the new time is
                // then sounded and counted as well.
                const qint64 missed = (untilUs - m_call->nextRingUs) / ringUs;
                m_call->nextRingUs += missed * ringUs;
                m_call->rings += int(qMin<qint64>(missed, 255));
            }
            next = m_call->nextRingUs;
            what = Ring;
        }
        if (what == None || next > untilUs)
            break;
        // The qMax keeps the clock from running backwards when an event was due before the current
        // time, such as a job queued for an earlier moment.
        m_nowUs = qMax(m_nowUs, next);
        switch (what) {
        case Boot:
            FinishBoot();
            break;
        case Job: {
            const GsmModule::Job job = m_jobs.front();
            m_jobs.pop_front();
            RunJob(job);
            break;
        }
        case Ring:
            GsmModule::Ring();
            break;
        case None:
            break;
        }
    }
    m_nowUs = qMax(m_nowUs, untilUs);
    // With no host listening, output whose time has passed is lost as it finishes, just as when
    // the port is opened.
    if (!m_hostOpen) {
        while (!m_out.empty() && m_out.front().doneUs <= m_nowUs)
            m_out.pop_front();
    }
}

// ---- Input ----------------------------------------------------------------------------------

bool GsmModule::Understands(char ch, int baud)
{
    if (baud <= 0)
        return false;
    // Automatic detection works only with +IPR=0 and only on an "A" that may start a command line;
    // any other byte has to arrive at the speed last detected.
    if (m_p.ipr == 0 && (m_input == Input::Idle || m_input == Input::GotA)
        && (ch == 'A' || ch == 'a') && IsSpeed(baud)) {
        // Automatic detection measures the "A" of every command line.
        if (m_speed != baud)
            Log(LogEvent::Kind::State, baud, QStringLiteral("speed detected: %1 bps").arg(baud));
        m_speed = baud;
        return true;
    }
    return baud == m_speed;
}

void GsmModule::HandleByte(char ch, int baud, qint64 atUs)
{
    // The echo is queued at the module's current speed, which detection may just have changed to
    // this byte's speed.
    if (m_p.echo)
        Emit(QByteArray(1, ch));
    const auto u = quint8(ch);
    switch (m_input) {
    case Input::Idle:
        if (ch == 'A' || ch == 'a') {
            m_input = Input::GotA;
            m_line = QByteArray(1, ch);
        }
        break;
    case Input::GotA:
        if (ch == 'T' || ch == 't') {
            m_input = Input::Line;
            m_line.append(ch);
            m_lineOverflow = false;
        } else if (ch == '/') {
            // "A/" repeats the previous command line.
            m_input = Input::Idle;
            if (!m_lastLine.isEmpty()) {
                Record(m_lastLine, baud, false);
                // The repeated line gets a job like any other, due after the reply delay but never
                // before the last queued job, and is dropped once kMaxJobs jobs are waiting.
                Job job{qMax(atUs + m_replyDelayUs, m_jobs.empty() ? 0 : m_jobs.back().dueUs),
                        m_lastLine, baud};
                if (m_jobs.size() < kMaxJobs)
                    m_jobs.push_back(job);
            }
        } else if (ch != 'A' && ch != 'a') {
            m_input = Input::Idle;
        } else {
            // A second "A" starts the line again, so "AAT" is still read as a command.
            m_line = QByteArray(1, ch);
        }
        break;
    case Input::Line:
        if (u == m_p.s3) {
            m_input = Input::Idle;
            Record(m_line, baud, false);
            // Every finished line is kept for "A/", even one that overflowed or that later turns
            // out to be wrong.
            m_lastLine = m_line;
            Job job{qMax(atUs + m_replyDelayUs, m_jobs.empty() ? 0 : m_jobs.back().dueUs), m_line,
                    baud, false, m_lineOverflow};
            if (m_jobs.size() < kMaxJobs)
                m_jobs.push_back(job);
        } else if (u == m_p.s5) {
            // S5, the backspace character, removes the last character but never the AT prefix.
            if (m_line.size() > 2) // the "AT" prefix cannot be erased
                m_line.chop(1);
        } else if (u < 0x20 || u == 0x7F) {
            // Other control characters are not part of a command line.
        } else if (m_line.size() < kLineBufferSize) {
            m_line.append(ch);
        } else {
            // Characters past kLineBufferSize are dropped, and the flag makes RunJob answer ERROR
            // instead of running the cut-off line.
            m_lineOverflow = true;
        }
        break;
    case Input::Body: {
        if (ch == kCtrlZ || ch == kEsc) {
            m_input = Input::Idle;
            // The Ctrl-Z or Esc that ended the input is kept at the end of the text handed to
            // CompleteBody.
            const QByteArray text = m_body + ch;
            Record(text, baud, true);
            Job job{qMax(atUs + m_replyDelayUs, m_jobs.empty() ? 0 : m_jobs.back().dueUs), text,
                    baud, true, m_bodyOverflow};
            if (m_jobs.size() < kMaxJobs)
                m_jobs.push_back(job);
            break;
        }
        const bool pduMode = m_bodyRequest && m_bodyRequest->pduMode;
        if (pduMode && (u == m_p.s3 || u == m_p.s4 || ch == ' '))
            break; // line breaks and blanks between hex digits carry nothing
        if (!pduMode && m_body.isEmpty() && u == m_p.s4)
            break; // the LF that followed the command's own CR
        if (m_body.size() < kBodyBufferSize)
            m_body.append(ch);
        else
            m_bodyOverflow = true;
        // In text mode each CR inside the body is answered with a new prompt.
        if (!pduMode && u == m_p.s3)
            Emit("\r\n> ");
        break;
    }
    }
}

void GsmModule::Record(const QByteArray &text, int baud, bool body)
{
    m_received.append(ReceivedLine{m_nowUs / 1000, baud, text, body});
    // Only the latest kReceivedLinesKept entries are kept, the oldest being dropped first.
    if (m_received.size() > kReceivedLinesKept)
        m_received.removeFirst();
    Log(body ? LogEvent::Kind::MessageBody : LogEvent::Kind::CommandLine, baud, Printable(text));
}

int GsmModule::AddLogListener(std::function<void(const LogEvent &)> listener)
{
    m_logListeners.emplace_back(m_nextLogListener, std::move(listener));
    // Ids grow with each listener and are never reused, so removing an id that is already gone
    // does nothing.
    return m_nextLogListener++;
}

void GsmModule::RemoveLogListener(int id)
{
    std::erase_if(m_logListeners, [id](const auto &entry) { return entry.first == id; });
}

void GsmModule::Log(LogEvent::Kind kind, int baud, const QString &text)
{
    if (m_logListeners.empty())
        return;
    const LogEvent event{m_nowUs / 1000, baud, kind, text};
    for (const auto &entry : m_logListeners)
        entry.second(event);
}

// ---- Output ---------------------------------------------------------------------------------

void GsmModule::Emit(const QByteArray &bytes)
{
    if (m_speed <= 0)
        return; // automatic detection has not found a speed to answer at
    const qint64 byteUs = ByteUs(m_speed);
    for (char b : bytes) {
        // A byte the full queue drops takes no line time: counting it would push every later
        // byte further into the future, and a host that writes faster than the line (a
        // pseudo-terminal has no speed) would meet a module silent for hours.
        if (m_out.size() >= std::size_t(kOutputLimit))
            continue;
        // Bytes leave one after another: each ends one character time after the later of now and
        // the end of the byte before, so at 115200 bps a six-byte reply queued at an idle moment t
        // ends at t+87 µs up to t+522 µs.
        const qint64 doneUs = qMax(m_nowUs, m_txFreeUs) + byteUs;
        m_txFreeUs = doneUs;
        m_out.push_back(OutByte{b, m_speed, doneUs});
    }
}

void GsmModule::EmitUnsolicited(const QByteArray &text)
{
    // Unsolicited lines are lost while the module is off or starting up; they are not held back
    // until later.
    if (m_powered && !m_booting)
        Emit("\r\n" + text + "\r\n");
}

void GsmModule::Info(const QByteArray &text)
{
    // Info text is only collected here; ExecuteLine sends it ahead of the final result code in the
    // same output.
    m_reply += "\r\n" + text + "\r\n";
}

// ---- Power ----------------------------------------------------------------------------------

void GsmModule::PowerOn()
{
    if (m_powered)
        return;
    m_powered = true;
    StartBoot();
}

void GsmModule::PowerOff()
{
    if (!m_powered)
        return;
    m_powered = false;
    m_booting = false;
    m_jobs.clear();
    m_call.reset();
    m_input = Input::Idle;
    m_bodyRequest.reset();
    Log(LogEvent::Kind::State, 0, QStringLiteral("switched off"));
}

void GsmModule::StartBoot()
{
    m_booting = true;
    // Start-up takes kBootMs from now; jobs, any call and any message input in progress are lost,
    // but bytes already queued for output are kept.
    m_bootDoneUs = m_nowUs + kBootMs * 1000;
    m_jobs.clear();
    m_call.reset();
    m_input = Input::Idle;
    m_bodyRequest.reset();
    Log(LogEvent::Kind::State, 0, QStringLiteral("starting up"));
}

void GsmModule::FinishBoot()
{
    m_booting = false;
    // The active settings come back from the stored profile, so changes that were not stored with
    // &W are lost, and the speed returns to the stored +IPR value.
    m_p = m_stored;
    m_speed = m_p.ipr;
    m_sim = m_simAtPowerOn;
    // A card waiting for its PUK keeps its exhausted attempt count across the restart.
    if (m_sim != SimState::WaitingPuk)
        m_pinAttempts = 3;
    m_fun = 1;
    m_detached = false;
    // Registration restarts its delay: ReportedStat shows searching (2) until m_registerAfterUs
    // has passed.
    m_registeredFromUs = m_nowUs + m_registerAfterUs;
    Log(LogEvent::Kind::State, m_speed, QStringLiteral("ready"));
    // With automatic detection there is no known speed yet, so no start-up line.
    EmitUnsolicited("^SYSSTART");
}

void GsmModule::Ring()
{
    Emit(m_p.crc ? "\r\n+CRING: VOICE\r\n" : "\r\nRING\r\n");
    if (m_p.clip) {
        const int type = m_call->number.startsWith(QLatin1Char('+')) ? 145 : 129;
        Emit("\r\n+CLIP: \"" + m_call->number.toLatin1() + "\"," + QByteArray::number(type)
             + "\r\n");
    }
    // The automatic answer counts the ring just sounded; with S0=2 the call becomes active on the
    // second ring and stops ringing, since Advance rings only incoming calls.
    ++m_call->rings;
    m_call->nextRingUs += kRingIntervalMs * 1000;
    if (m_p.s0 > 0 && m_call->rings >= m_p.s0) {
        m_call->state = Call::State::Active;
        m_call->sinceUs = m_nowUs;
    }
}

// ---- Command lines --------------------------------------------------------------------------

void GsmModule::RunJob(const Job &job)
{
    if (job.body) {
        CompleteBody(job.text, job.overflow);
        return;
    }
    if (job.overflow) {
        Emit("\r\nERROR\r\n");
        return;
    }
    ExecuteLine(job.text);
}

void GsmModule::ExecuteLine(const QByteArray &line)
{
    m_reply.clear();
    m_stopLine = false;
    m_afterLine = AfterLine::None;
    m_pendingSpeed = -1;

    Result result;
    // sliced(2) skips the "AT" that HandleByte always puts at the start of a line.
    const auto commands = ParseCommandLine(QByteArrayView(line).sliced(2));
    // The whole line is checked before any of it runs: a line with an unknown command or form
    // (line noise, mostly) changes nothing, so a setting that can silence the module (S3, S4,
    // S5, +IPR, ^SMSO, &W) is only ever changed by a well-formed line that names it.
    std::vector<const CommandRule *> rules;
    if (commands) {
        for (const AtCommand &cmd : *commands) {
            const CommandRule *rule = FindRule(cmd);
            if (!rule) {
                rules.clear();
                break;
            }
            rules.push_back(rule);
        }
    }
    if (!commands || rules.size() != std::size_t(commands->size())) {
        result.kind = Result::Error;
    } else {
        for (qsizetype i = 0; i < commands->size(); ++i) {
            const AtCommand &cmd = (*commands)[i];
            const CommandRule *rule = rules[std::size_t(i)];
            // A command that needs an unlocked card stops the line with the card's error, in the
            // family (+CME or +CMS) that the command's rule names.
            if (rule->sim == SimNeed::Unlocked && !SimUnlocked()) {
                result = SimError(rule->family);
                break;
            }
            result = (this->*rule->run)(cmd);
            // Commands before a failing one have already run; a handler may also set m_stopLine to
            // end the line early with its own result.
            if (result.kind != Result::Ok || m_stopLine)
                break;
        }
    }

    QByteArray out = m_reply;
    m_reply.clear();
    // A prompt switches input to message body mode without a final result; the body then arrives
    // as a separate job.
    if (result.kind == Result::Prompt) {
        out += "\r\n> ";
        m_input = Input::Body;
        m_body.clear();
        m_bodyOverflow = false;
    } else {
        out += "\r\n" + FinalText(result) + "\r\n";
    }
    Emit(out);

    // The new speed takes effect only after the reply was queued, and Emit stamps each byte with
    // the speed it was queued at, so the OK of +IPR still goes out at the old speed.
    if (m_pendingSpeed > 0) {
        m_speed = m_pendingSpeed;
        Log(LogEvent::Kind::State, m_speed, QStringLiteral("speed set: %1 bps").arg(m_speed));
    }
    m_pendingSpeed = -1;
    // Switching off or restarting comes after the reply is queued, so that reply is still sent
    // even though the restart clears later jobs and input.
    switch (m_afterLine) {
    case AfterLine::PowerOff:
        PowerOff();
        break;
    case AfterLine::Reset:
        StartBoot();
        break;
    case AfterLine::None:
        break;
    }
    m_afterLine = AfterLine::None;
}

const GsmModule::CommandRule *GsmModule::FindRule(const AtCommand &cmd) const
{
    for (const CommandRule &r : Rules()) {
        // The first rule with this name for this model decides: if that rule does not allow the
        // command's form, no later rule of the same name is tried.
        if (cmd.name == r.name && (r.models & quint8(m_model)))
            return (r.forms & quint8(cmd.form)) ? &r : nullptr;
    }
    return nullptr;
}

QByteArray GsmModule::FinalText(const Result &r) const
{
    switch (r.kind) {
    case Result::Ok:
    case Result::Prompt:
        return "OK";
    case Result::Error:
        return "ERROR";
    case Result::NoCarrier:
        return "NO CARRIER";
    case Result::Cms:
        return "+CMS ERROR: " + QByteArray::number(r.code);
    case Result::Cme:
        break;
    }
    // With +CMEE=0 every +CME error is a bare ERROR, with 1 the number is given, and any other
    // value gives the text for the number, or "unknown" for a number the table does not list.
    if (m_p.cmee == 0)
        return "ERROR";
    if (m_p.cmee == 1)
        return "+CME ERROR: " + QByteArray::number(r.code);
    static const struct {
        int code;
        const char *text;
    } kTexts[] = {
        {3, "operation not allowed"}, {4, "operation not supported"},
        {10, "SIM not inserted"},     {11, "SIM PIN required"},
        {12, "SIM PUK required"},     {16, "incorrect password"},
        {17, "SIM PIN2 required"},    {30, "no network service"},
    };
    for (const auto &t : kTexts) {
        if (t.code == r.code)
            return QByteArray("+CME ERROR: ") + t.text;
    }
    return "+CME ERROR: unknown";
}

bool GsmModule::SimUnlocked() const
{
    // A card waiting for PIN2 still counts as unlocked, so commands that need the card run.
    return m_sim == SimState::Ready || m_sim == SimState::WaitingPin2;
}

GsmModule::Result GsmModule::SimError(ErrorFamily family) const
{
    const bool cms = family == ErrorFamily::Cms;
    switch (m_sim) {
    case SimState::Absent:
        return {cms ? Result::Cms : Result::Cme, cms ? 310 : 10};
    case SimState::WaitingPin:
        return {cms ? Result::Cms : Result::Cme, cms ? 311 : 11};
    case SimState::WaitingPuk:
        return {cms ? Result::Cms : Result::Cme, cms ? 316 : 12};
    case SimState::Ready:
    case SimState::WaitingPin2:
        break;
    }
    // An unlocked card gives a default-built Result.
    return {};
}

int GsmModule::ReportedStat() const
{
    // The module reports 0, not registered, when its functionality level is not 1 or the card is
    // locked, whatever the registration status that was set.
    if (m_fun != 1 || !SimUnlocked())
        return 0;
    return m_nowUs < m_registeredFromUs ? 2 : m_stat; // searching until its time has come
}

QByteArray GsmModule::CregLine(bool unsolicited) const
{
    const int stat = ReportedStat();
    QByteArray line = "+CREG: ";
    // An unsolicited +CREG line leaves out the n value, so a registered module with n=0 answers
    // +CREG: 0,1 to a query but would report +CREG: 1 unsolicited.
    if (!unsolicited)
        line += QByteArray::number(m_p.creg) + ',';
    line += QByteArray::number(stat);
    // Location fields are added only with n=2 and a registered status, home (1) or roaming (5).
    if (m_p.creg == 2 && (stat == 1 || stat == 5))
        line += ",\"1A2B\",\"3C4D\"";
    return line;
}

} // namespace quillon::sim
