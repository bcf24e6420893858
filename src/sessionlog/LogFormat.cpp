/*
 * Turns port events into session-log text and reads that text back. EscapeBytes and UnescapeBytes
 * are inverse codecs built on one compile-time table, kEscapes, which VisibleText also uses to
 * show control characters on a terminal. LogFormatter::Add collects data bytes into a held line,
 * and EndLine stamps, escapes and appends that line, followed by any annotation notes that
 * Annotate gathered from the received reply line. Tick and Finish end a held line on timing or at
 * the session's close. DecodeLog relies on LogTime's fixed-width stamp to split each record back
 * into time, kind and payload.
 */
#include "sessionlog/LogFormat.h"

#include "annotate/ReplyAnnotation.h"
#include "base/AppInfo.h"

#include <cstring>

namespace quillon {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

/// What each byte value is written as (see LogFormat.h).
struct Escape {
    char text[4] = {};
    int length = 0;
};
struct EscapeTable {
    Escape of[256];
};
// Every entry is padded to four chars so EscapeBytes can always copy four and advance by the
// length. For example, 0x1B gives kHex[1] and kHex[11], so "\x1B" with length 4, while 'A' gives
// "A" with length 1.
constexpr EscapeTable MakeEscapes()
{
    EscapeTable table;
    for (int c = 0; c < 256; ++c) {
        const char named = c == '\\' ? '\\' : c == '\r' ? 'r' : c == '\n' ? 'n' : c == '\t' ? 't' : 0;
        if (named != 0)
            table.of[c] = Escape{{'\\', named}, 2};
        else if (c >= 0x20 && c < 0x7F)
            table.of[c] = Escape{{char(c)}, 1};
        else
            table.of[c] = Escape{{'\\', 'x', kHex[c >> 4], kHex[c & 0xF]}, 4};
    }
    return table;
}
constexpr EscapeTable kEscapes = MakeEscapes();

// Accepts lowercase as well, although the table only writes uppercase digits; -1 marks a non-hex
// char.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/// Event details are free text (device paths, error texts): one line, whatever they hold.
QByteArray OneLine(const QString &text)
{
    // CR and LF become spaces so that free text can never start a new record line.
    QByteArray bytes = text.toUtf8();
    bytes.replace('\r', ' ').replace('\n', ' ');
    return bytes;
}

QByteArray EventText(const PortEvent &e)
{
    QByteArray text = PortEventKindName(e.kind).toLatin1();
    const auto onOff = [&e] { return e.state ? QByteArrayLiteral(" on") : QByteArrayLiteral(" off"); };
    switch (e.kind) {
    case PortEventKind::Opened:
        text += " COM " + QByteArray::number(e.port) + ' ' + OneLine(e.device) + ' ' + OneLine(e.settings);
        break;
    case PortEventKind::SpeedChanged:
        text += ' ' + OneLine(e.settings);
        break;
    case PortEventKind::WriteFailed:
        text += ' ' + QByteArray::number(e.errorNumber) + ' ' + OneLine(e.errorText);
        break;
    case PortEventKind::Lost:
        // A Lost event without error text stays as the bare kind name.
        if (!e.errorText.isEmpty())
            text += ' ' + OneLine(e.errorText);
        break;
    case PortEventKind::DtrSet:
    case PortEventKind::RtsSet:
    case PortEventKind::DsrChanged:
    case PortEventKind::CtsChanged:
    case PortEventKind::CdChanged:
        text += onOff();
        break;
    case PortEventKind::Closed:
    case PortEventKind::Sent:
    case PortEventKind::Received:
        break;
    }
    return text;
}

} // namespace

void EscapeBytes(QByteArrayView bytes, QByteArray &out)
{
    // In a flood this runs for every byte of the port: a table lookup and a fixed four-byte copy
    // into room made for the longest escape, instead of a test and an append per byte.
    const qsizetype start = out.size();
    // This reserves the worst case of four bytes per input byte, and the truncate below trims the
    // slack. For example, "a\n" resizes by 8 and writes 1+2 bytes, so out ends start+3 long.
    out.resize(start + 4 * bytes.size());
    char *p = out.data() + start;
    for (const char byte : bytes) {
        const Escape &e = kEscapes.of[static_cast<unsigned char>(byte)];
        // The copy may write past e.length into the slack; the next copy overwrites it, and each
        // byte's four reserved slots keep it inside the buffer.
        std::memcpy(p, e.text, 4);
        p += e.length;
    }
    // The last escape was the single space at p-1; it becomes "\x20", and the three extra chars
    // fit in that byte's reserved slots.
    if (!bytes.isEmpty() && bytes.back() == ' ') {
        std::memcpy(p - 1, "\\x20", 4); // a blank ending the line: editors like to strip it
        p += 3;
    }
    out.truncate(p - out.constData());
}

QString VisibleText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    const auto escaped = [&out](unsigned char byte) {
        const Escape &e = kEscapes.of[byte];
        out += QLatin1StringView(e.text, e.length);
    };
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // C0 controls and DEL go through the same escapes the log writes.
        if (u < 0x20 || u == 0x7F) {
            escaped(static_cast<unsigned char>(u));
        } else if (u >= 0x80 && u < 0xA0) {
            escaped(0xC2);
            escaped(static_cast<unsigned char>(u));
        } else {
            out += c;
        }
    }
    return out;
}

bool UnescapeBytes(QByteArrayView text, QByteArray &out)
{
    // Decoding goes into a local buffer so that `out` stays unchanged when a malformed escape
    // returns false.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            // A raw char must be printable ASCII (space included); anything else cannot have come
            // from EscapeBytes.
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                return false;
            bytes += c;
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
        case '\\': bytes += '\\'; break;
        case 'r': bytes += '\r'; break;
        case 'n': bytes += '\n'; break;
        case 't': bytes += '\t'; break;
        case 'x': {
            // Both hex digits must exist, at i+1 and i+2.
            if (i + 2 >= text.size())
                return false;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            bytes += char(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    out += bytes;
    return true;
}

QByteArray LogTime(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
}

QByteArray LogHeader(const PortEvent &opened, int part)
{
    QByteArray h;
    h += "# " + AppTitle().toUtf8() + ' ' + VersionDotted().toUtf8() + " session log\n";
    h += "# port: COM " + QByteArray::number(opened.port) + '\n';
    h += "# device: " + OneLine(opened.device) + '\n';
    h += "# settings: " + OneLine(opened.settings) + '\n';
    h += "# started: " + LogTime(opened.wallTime) + '\n';
    if (part > 1)
        h += "# part " + QByteArray::number(part) + ", continuing the previous file\n";
    return h;
}

void LogFormatter::Add(const PortEvent &event, QByteArrayView bytes, QByteArray &out)
{
    // '>' for sent bytes, '<' for received, 0 for every other event kind.
    char direction = 0;
    if (event.kind == PortEventKind::Sent)
        direction = '>';
    else if (event.kind == PortEventKind::Received)
        direction = '<';

    if (direction == 0) {
        // The held data line ends before the event so the records keep the events' order. Open,
        // close and loss also drop a partial reply, so one annotation cannot span sessions.
        EndLine(out);
        out += LogTime(event.wallTime) + " * " + EventText(event) + '\n';
        if (event.kind == PortEventKind::Opened || event.kind == PortEventKind::Closed ||
            event.kind == PortEventKind::Lost)
            m_reply.clear();
        return;
    }
    // A held line ends when the direction flips or when the gap since its last byte reaches
    // kSilenceNs.
    if (!m_line.isEmpty() &&
        (direction != m_direction || event.monotonicNs - m_lastByteNs >= kSilenceNs))
        EndLine(out);

    QByteArrayView rest(bytes);
    while (!rest.isEmpty()) {
        if (m_line.isEmpty()) {
            m_direction = direction;
            m_lineTime = event.wallTime;
            m_lineStartNs = event.monotonicNs;
        }
        const qsizetype lf = rest.indexOf('\n');
        // Each piece runs up to and including the first LF, capped by the room left in the line.
        // With 1000 bytes held and 51 bytes up to LF, take is 24; the line reaches 1024 and ends,
        // and the next 27 bytes start a new line with the same time.
        qsizetype take = lf < 0 ? rest.size() : lf + 1;
        take = qMin(take, kMaxLineBytes - m_line.size());
        const QByteArrayView piece = rest.first(take);
        m_line += piece;
        if (direction == '<') {
            // A piece ends at the first LF, if it holds one.
            const bool lineEnds = piece.endsWith('\n');
            const QByteArrayView text = lineEnds ? piece.chopped(1) : piece;
            // The reply kept for annotation is capped at 512 bytes; the qMax guards against a
            // negative remainder, and the log itself keeps every byte.
            m_reply += text.first(qMin(text.size(), qMax(qsizetype(0), 512 - m_reply.size())));
            if (lineEnds)
                Annotate();
        }
        rest = rest.sliced(take);
        m_lastByteNs = event.monotonicNs;
        if (m_line.endsWith('\n') || m_line.size() >= kMaxLineBytes)
            EndLine(out);
    }
}

void LogFormatter::Tick(qint64 nowNs, QByteArray &out)
{
    // Either limit ends the line: silence since the last byte, or age since its first.
    if (!m_line.isEmpty() && (nowNs - m_lastByteNs >= kSilenceNs || nowNs - m_lineStartNs >= kLineAgeNs))
        EndLine(out);
}

void LogFormatter::Finish(QByteArray &out) { EndLine(out); }

void LogFormatter::EndLine(QByteArray &out)
{
    // Pending notes are appended even without a held line, so they always come right after the
    // line they annotate.
    if (!m_line.isEmpty()) {
        // The lines of one event share its time: format it once.
        if (m_stampText.isEmpty() || m_lineTime != m_stampTime) {
            m_stampTime = m_lineTime;
            m_stampText = LogTime(m_lineTime);
        }
        out += m_stampText;
        out += ' ';
        out += m_direction;
        out += ' ';
        EscapeBytes(m_line, out);
        out += '\n';
        m_line.truncate(0); // keeps its capacity: one line's worth
    }
    out += m_pendingNotes;
    m_pendingNotes.clear();
}

void LogFormatter::Annotate()
{
    // The CR of a CRLF ending is dropped before the table lookup.
    if (m_reply.endsWith('\r'))
        m_reply.chop(1);
    for (const QString &note : AnnotateReply(m_reply))
        m_pendingNotes += "# " + note.toUtf8() + '\n';
    m_reply.truncate(0);
}

DecodedLog DecodeLog(QByteArrayView log)
{
    DecodedLog d;
    int number = 0;
    qsizetype start = 0;
    while (start < log.size()) {
        qsizetype end = log.indexOf('\n', start);
        if (end < 0)
            end = log.size();
        // Skipped header and annotation lines are counted too, so errorLine matches the file's own
        // line number. A final LF adds no empty line, because the loop stops at the end.
        ++number;
        QByteArrayView line = log.sliced(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // "<date> <time> <kind> <rest>": the time stamp is two words of fixed width.
        constexpr qsizetype kTimeWidth = 23;
        // The stamp takes 23 chars, then a space, the kind char, and either the end of the line or
        // another space, so "... >" with no payload is accepted.
        if (line.size() < kTimeWidth + 2 || line[kTimeWidth] != ' ' ||
            (line.size() > kTimeWidth + 2 && line[kTimeWidth + 2] != ' ')) {
            d.errorLine = number;
            return d;
        }
        LogRecord r;
        r.time = line.first(kTimeWidth).toByteArray();
        r.kind = line[kTimeWidth + 1];
        // The payload starts after "<time> <kind> "; when nothing follows, it is an empty view.
        const QByteArrayView rest = line.size() > kTimeWidth + 3 ? line.sliced(kTimeWidth + 3) : QByteArrayView();
        if (r.kind == '*') {
            r.event = rest.toByteArray();
        } else if (r.kind == '>' || r.kind == '<') {
            if (!UnescapeBytes(rest, r.bytes)) {
                d.errorLine = number;
                return d;
            }
            (r.kind == '>' ? d.sent : d.received) += r.bytes;
        } else {
            d.errorLine = number;
            return d;
        }
        d.records.append(std::move(r));
    }
    return d;
}

} // namespace quillon
