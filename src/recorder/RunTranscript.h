#pragma once
// What was said on the port during one run, as its record keeps it: the port's events in the
// session log's own format (sessionlog/LogFormat.h), annotations included, so that quillon-log
// and DecodeLog read a transcript as they read a log, whether the session log is on or off.
// Bounded: a flooding module cannot grow it past kLimitBytes; a comment line says where it was
// cut, and nothing more is formatted after it.

#include "serial/PortActivity.h"
#include "sessionlog/LogFormat.h"

#include <QByteArray>
#include <QString>

namespace quillon {

class RunTranscript {
public:
    static constexpr qsizetype kLimitBytes = 256 * 1024;

    /// Starts an empty transcript (a run begins).
    void Begin();
    /// Adds `event` while a transcript is going; events come in order.
    void Add(const PortEvent &event);
    /// Ends the transcript and returns it (empty when none was going).
    QString End();
    bool Active() const { return m_active; }

private:
    void Append();

    bool m_active = false;
    bool m_full = false;
    LogFormatter m_formatter;
    QByteArray m_text;
    QByteArray m_lines; ///< what the formatter just completed
};

} // namespace quillon
