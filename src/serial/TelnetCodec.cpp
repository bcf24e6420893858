/*
 * Builds outgoing Telnet sequences (escaped data, IAC verb option, COM-PORT-OPTION
 * subnegotiations) and splits an incoming stream into data and commands. Decoder is a byte state
 * machine whose state and partial payload persist between Feed calls, so a command cut across
 * reads still completes. OptionTable keeps, per option, an on flag and an asked flag for each
 * side. With these it tells a reply to its own request from a new request, and answers only when a
 * state changes.
 */
#include "serial/TelnetCodec.h"

#include <cstring>

namespace quillon::telnet {

QByteArray Escape(QByteArrayView data)
{
    QByteArray out;
    // The eight spare bytes cover a few doubled IACs; more simply make the buffer grow.
    out.reserve(data.size() + 8);
    const char *p = data.data();
    const char *end = p + data.size();
    while (p < end) {
        const void *hit = std::memchr(p, kIac, size_t(end - p));
        // The stop is one past the IAC, so the IAC is copied and then written again. For example,
        // 41 FF 42 becomes 41 FF FF 42.
        const char *stop = hit ? static_cast<const char *>(hit) + 1 : end;
        out.append(p, stop - p);
        if (hit)
            out.append(char(kIac));
        p = stop;
    }
    return out;
}

QByteArray Negotiation(std::uint8_t verb, std::uint8_t option)
{
    const char bytes[3] = {char(kIac), char(verb), char(option)};
    return QByteArray(bytes, 3);
}

QByteArray ComPortCommand(std::uint8_t command, QByteArrayView value)
{
    const char head[4] = {char(kIac), char(kSb), char(kOptionComPort), char(command)};
    QByteArray out(head, 4);
    // The value is escaped so that a value byte equal to IAC cannot be read as the IAC SE that
    // ends the command.
    out += Escape(value);
    out += char(kIac);
    out += char(kSe);
    return out;
}

QByteArray SetBaudrate(std::uint32_t baud)
{
    // The speed is written as four bytes, most significant first. For example, 9600 = 0x2580 goes
    // out as 00 00 25 80.
    const char value[4] = {char(baud >> 24), char(baud >> 16), char(baud >> 8), char(baud)};
    return ComPortCommand(comport::kSetBaudrate, QByteArrayView(value, 4));
}

QByteArray ComPortByte(std::uint8_t command, std::uint8_t value)
{
    const char byte = char(value);
    return ComPortCommand(command, QByteArrayView(&byte, 1));
}

void Decoder::Feed(QByteArrayView bytes, QByteArray &data, QList<Command> &commands)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    while (p < end) {
        if (m_state == State::Data) {
            // The common case: a run of plain data up to the next IAC, copied in one piece.
            const void *hit = std::memchr(p, kIac, size_t(end - p));
            const char *stop = hit ? static_cast<const char *>(hit) : end;
            data.append(p, stop - p);
            p = stop;
            if (hit) {
                m_state = State::Iac;
                // The IAC itself is skipped. The next byte, even one arriving in a later Feed, is
                // decided in the Iac state.
                ++p;
            }
            continue;
        }
        const auto b = std::uint8_t(*p++);
        switch (m_state) {
        case State::Data:
            break;
        case State::Iac:
            // IAC IAC stands for the single data byte 255.
            if (b == kIac) {
                data.append(char(kIac));
                m_state = State::Data;
            } else if (b == kDo || b == kDont || b == kWill || b == kWont) {
                m_verb = b;
                m_state = State::Verb;
            } else if (b == kSb) {
                m_state = State::SbOption;
            } else {
                // NOP, GA, AYT and the like carry nothing for a port; SE here has no SB.
                if (b == kSe)
                    ++m_skipped;
                m_state = State::Data;
            }
            break;
        case State::Verb:
            // A negotiation is complete with its option byte and carries no payload.
            commands.append(Command{m_verb, b, {}});
            m_state = State::Data;
            break;
        case State::SbOption:
            m_option = b;
            m_payload.clear();
            m_state = State::Sb;
            break;
        case State::Sb:
        case State::SbIac:
            // Sb and SbIac share one branch. An IAC IAC inside the payload ends up appending a
            // single 255 below.
            if (m_state == State::Sb && b == kIac) {
                m_state = State::SbIac;
                break;
            }
            // IAC SE ends the subnegotiation, and the collected payload goes out as an SB command.
            if (m_state == State::SbIac && b == kSe) {
                commands.append(Command{kSb, m_option, m_payload});
                m_payload.clear();
                m_state = State::Data;
                break;
            }
            if (m_state == State::SbIac && b != kIac) {
                // IAC followed by a command inside a subnegotiation: the subnegotiation is broken;
                // the command is taken as it stands.
                ++m_skipped;
                m_payload.clear();
                m_state = State::Iac;
                // Stepping back re-reads the byte in the Iac state. For example, IAC SB 44 1 IAC
                // WILL 0 counts one skip and yields Command{WILL, 0}.
                --p;
                break;
            }
            // Once 64 payload bytes are held, the next byte switches to dropping, and everything
            // up to IAC SE is discarded.
            if (m_payload.size() >= kMaxSubnegotiation) {
                ++m_skipped;
                m_payload.clear();
                m_state = State::SbDropping;
                break;
            }
            m_payload.append(char(b));
            m_state = State::Sb;
            break;
        case State::SbDropping:
            if (b == kIac)
                m_state = State::SbDroppingIac;
            break;
        case State::SbDroppingIac:
            // After IAC inside a dropped subnegotiation, only SE returns to data; any other byte
            // keeps dropping.
            m_state = b == kSe ? State::Data : State::SbDropping;
            break;
        }
    }
}

bool OptionTable::WantLocal(std::uint8_t option) const
{
    // COM-PORT-OPTION is accepted on the client side only when the table was built with comPort.
    return option == kOptionBinary || option == kOptionSuppressGoAhead || (m_comPort && option == kOptionComPort);
}

bool OptionTable::WantRemote(std::uint8_t option) const
{
    return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

// Sends WILL BINARY, DO BINARY and, with comPort, WILL COM-PORT-OPTION, marking each as asked.
// SUPPRESS-GO-AHEAD is not requested but is accepted when the server offers it.
QByteArray OptionTable::Opening()
{
    QByteArray out;
    const auto askLocal = [&](std::uint8_t option) {
        m_localAsked[option] = true;
        out += Negotiation(kWill, option);
    };
    askLocal(kOptionBinary);
    m_remoteAsked[kOptionBinary] = true;
    out += Negotiation(kDo, kOptionBinary);
    if (m_comPort)
        askLocal(kOptionComPort);
    return out;
}

QByteArray OptionTable::Answer(std::uint8_t verb, std::uint8_t option)
{
    switch (verb) {
    case kWill:
        // An option not wanted from the server is refused with DONT, and any pending request for
        // it is forgotten.
        if (!WantRemote(option)) {
            m_remoteAsked[option] = false;
            return Negotiation(kDont, option);
        }
        if (m_remoteOn[option])
            return {};
        m_remoteOn[option] = true;
        // This WILL answers our own DO and needs no reply. For example, after Opening's DO BINARY,
        // the server's WILL BINARY turns it on and returns nothing.
        if (m_remoteAsked[option]) {
            m_remoteAsked[option] = false;
            return {};
        }
        return Negotiation(kDo, option);
    case kWont:
        // A WONT for an option neither on nor requested changes nothing and gets no reply.
        if (!m_remoteOn[option] && !m_remoteAsked[option])
            return {};
        m_remoteOn[option] = false;
        if (m_remoteAsked[option]) {
            m_remoteAsked[option] = false;
            return {};
        }
        return Negotiation(kDont, option);
    case kDo:
        if (!WantLocal(option))
            return Negotiation(kWont, option);
        if (m_localOn[option])
            return {};
        m_localOn[option] = true;
        // A DO COM-PORT-OPTION clears an earlier refusal; a DO for any other option leaves the
        // flag as it is.
        m_comPortRefused = m_comPortRefused && option != kOptionComPort;
        if (m_localAsked[option]) {
            m_localAsked[option] = false;
            return {};
        }
        return Negotiation(kWill, option);
    case kDont:
        if (option == kOptionComPort)
            m_comPortRefused = true;
        if (!m_localOn[option] && !m_localAsked[option])
            return {};
        m_localOn[option] = false;
        if (m_localAsked[option]) {
            m_localAsked[option] = false;
            return {};
        }
        return Negotiation(kWont, option);
    default:
        // Verbs other than the four negotiation verbs get no answer.
        return {};
    }
}

} // namespace quillon::telnet
