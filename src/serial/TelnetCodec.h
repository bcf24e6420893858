#pragma once
// The Telnet framing of a port served over the network (RFC 854/855/856 and the COM-PORT-OPTION
// of RFC 2217), as pure logic: bytes in, data and commands out. No socket, no timer: the network
// backend feeds what it read and writes what it is handed, and the tests drive it from tables.
//
// Bytes from the network are untrusted: a subnegotiation longer than kMaxSubnegotiation is
// dropped whole (up to its IAC SE), so a hostile server cannot grow memory; every malformed
// sequence is counted and skipped, never thrown.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>

namespace quillon::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kOptionBinary = 0;
inline constexpr std::uint8_t kOptionEcho = 1;
inline constexpr std::uint8_t kOptionSuppressGoAhead = 3;
inline constexpr std::uint8_t kOptionComPort = 44;

/// COM-PORT-OPTION commands as the client sends them; the server answers with the same + 100.
namespace comport {
inline constexpr std::uint8_t kSetBaudrate = 1;
inline constexpr std::uint8_t kSetDatasize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopsize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyLinestate = 6;
inline constexpr std::uint8_t kNotifyModemstate = 7;
inline constexpr std::uint8_t kSetModemstateMask = 11;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;

inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kStopsizeOne = 1;
inline constexpr std::uint8_t kControlNoFlow = 1;
inline constexpr std::uint8_t kControlDtrOn = 8;
inline constexpr std::uint8_t kControlDtrOff = 9;
inline constexpr std::uint8_t kControlRtsOn = 11;
inline constexpr std::uint8_t kControlRtsOff = 12;
inline constexpr std::uint8_t kPurgeBoth = 3;

/// NOTIFY-MODEMSTATE bits.
inline constexpr std::uint8_t kModemCd = 0x80;
inline constexpr std::uint8_t kModemDsr = 0x20;
inline constexpr std::uint8_t kModemCts = 0x10;
} // namespace comport

/// `data` with every IAC doubled, as it must go out inside a Telnet stream.
QByteArray Escape(QByteArrayView data);
/// IAC verb option.
QByteArray Negotiation(std::uint8_t verb, std::uint8_t option);
/// IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
QByteArray ComPortCommand(std::uint8_t command, QByteArrayView value);
QByteArray SetBaudrate(std::uint32_t baud); ///< 0 asks for the speed in force
QByteArray ComPortByte(std::uint8_t command, std::uint8_t value);

/// A command found in the stream: a negotiation (verb DO/DONT/WILL/WONT) or a subnegotiation
/// (verb SB, its payload without IAC SB option and IAC SE, undoubled).
struct Command {
    std::uint8_t verb = 0;
    std::uint8_t option = 0;
    QByteArray payload;
    bool operator==(const Command &) const = default;
};

/// Splits a received stream into data and commands. Keeps its state across Feed calls, so a
/// command split between two reads is found whole.
class Decoder {
public:
    static constexpr int kMaxSubnegotiation = 64;

    /// Appends the data bytes of `bytes` to `data` and the commands to `commands`, in order.
    void Feed(QByteArrayView bytes, QByteArray &data, QList<Command> &commands);
    /// Malformed or oversized sequences skipped so far.
    int Skipped() const { return m_skipped; }

private:
    enum class State { Data, Iac, Verb, SbOption, Sb, SbIac, SbDropping, SbDroppingIac };
    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    std::uint8_t m_option = 0;
    QByteArray m_payload;
    int m_skipped = 0;
};

/// Which options the client will have on its side and wants on the server's: BINARY both ways,
/// COM-PORT-OPTION on the client's side (`comPort`), SUPPRESS-GO-AHEAD both ways; everything
/// else refused. Answers only a request that changes a state (RFC 1143), so two peers cannot
/// loop on each other's answers.
class OptionTable {
public:
    explicit OptionTable(bool comPort) : m_comPort(comPort) {}
    /// What the client sends first: its requests.
    QByteArray Opening();
    /// The answer to a received DO/DONT/WILL/WONT (may be empty).
    QByteArray Answer(std::uint8_t verb, std::uint8_t option);
    /// The server said DO COM-PORT-OPTION / DONT COM-PORT-OPTION.
    bool ComPortAccepted() const { return m_localOn[kOptionComPort]; }
    bool ComPortRefused() const { return m_comPortRefused; }
    bool LocalOn(std::uint8_t option) const { return m_localOn[option]; }
    bool RemoteOn(std::uint8_t option) const { return m_remoteOn[option]; }

private:
    bool WantLocal(std::uint8_t option) const;
    bool WantRemote(std::uint8_t option) const;

    bool m_comPort;
    bool m_comPortRefused = false;
    bool m_localOn[256] = {};
    bool m_remoteOn[256] = {};
    bool m_localAsked[256] = {};
    bool m_remoteAsked[256] = {};
};

} // namespace quillon::telnet
