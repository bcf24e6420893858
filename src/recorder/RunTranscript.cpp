/*
 * Formats port events into completed log lines and appends them to a buffer capped at kLimitBytes.
 * When a batch would overflow, the whole lines that fit are kept, the cut note is added, and later
 * events are ignored until the next Begin.
 */
#include "recorder/RunTranscript.h"

namespace quillon {

namespace {

const QByteArray kCutNote = QByteArrayLiteral("# (transcript cut here: the port sent more than the record keeps)\n");

} // namespace

void RunTranscript::Begin()
{
    m_active = true;
    m_full = false;
    m_formatter = LogFormatter();
    m_text.clear();
    m_lines.clear();
}

void RunTranscript::Add(const PortEvent &event)
{
    if (!m_active || m_full)
        return;
    m_formatter.Add(event, m_lines);
    Append();
}

QString RunTranscript::End()
{
    if (!m_active)
        return {};
    if (!m_full) {
        m_formatter.Finish(m_lines);
        Append();
    }
    m_active = false;
    return QString::fromUtf8(std::exchange(m_text, QByteArray()));
}

void RunTranscript::Append()
{
    if (m_lines.isEmpty())
        return;
    // The note's size is reserved, so the note always fits. With 100 bytes of room and 150 new
    // bytes whose last newline before byte 100 is at 79, the first 80 bytes are kept.
    const qsizetype room = kLimitBytes - kCutNote.size() - m_text.size();
    if (m_lines.size() <= room) {
        m_text += m_lines;
    } else {
        // Whole lines only, so that the transcript still reads back.
        const qsizetype end = room > 0 ? m_lines.lastIndexOf('\n', room - 1) : -1;
        if (end >= 0)
            m_text += m_lines.first(end + 1);
        m_text += kCutNote;
        m_full = true;
    }
    m_lines.clear();
}

} // namespace quillon
