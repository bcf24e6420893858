#pragma once
// A quillon-sim process on a pseudo-terminal for end-to-end tests and benchmarks: started with its
// options, ready once it has printed its device path; optionally logging to a file, which is read
// back as events. Header only; the test gives the program's path.

#include "support/Files.h"

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <utility>

namespace quillon::test {

/// One line of quillon-sim's log.
struct SimLogEvent {
    int baud = 0;     ///< 0 when the line names no speed
    QString kind;     ///< ">" command line, "> body", "x" bytes not understood, "--" state
    QString text;
};

class SimProcess {
public:
    static constexpr int kStartMs = 10000;

    /// Starts it; with `logPath`, it logs every line it hears there (see Log()).
    bool Start(const QString &program, const QStringList &arguments, const QString &logPath = QString())
    {
        m_logPath = logPath;
        m_process.setProgram(program);
        m_process.setArguments(logPath.isEmpty() ? arguments
                                                 : arguments + QStringList{QStringLiteral("--log"), logPath});
        m_process.start();
        if (!m_process.waitForStarted(kStartMs))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && clock.elapsed() < kStartMs)
            m_process.waitForReadyRead(100);
        m_device = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        return !m_device.isEmpty();
    }
    /// Ends it as a user would (its link goes, the line hangs up, its log is complete); its exit
    /// code, -1 if it had to be killed. Once ended, the code it ended with.
    int Stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(kStartMs)) {
                m_process.kill();
                m_process.waitForFinished();
                return -1;
            }
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    /// Ends it at once, as a module losing power mid-run.
    void Kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString Device() const { return m_device; }
    /// For signals: SIGUSR1 is its power pulse, SIGUSR2 an incoming call.
    qint64 ProcessId() const { return m_process.processId(); }
    /// What it printed since the device path: one line per command line heard.
    QByteArray Output() { return m_process.readAllStandardOutput(); }

    /// The log file's bytes (Start with a log path).
    QByteArray RawLog() const { return testing::ReadAll(m_logPath); }
    /// The log as events, in order. Lines look like
    /// "2024-05-20 09:15:30.123   9600 bps > AT&F".
    QList<SimLogEvent> Log() const
    {
        static const QRegularExpression line(
            QStringLiteral("^\\S+ \\S+ +(?:(\\d+) bps|) +(> body|>|x|--) (.*)$"));
        QList<SimLogEvent> events;
        for (const QString &text : QString::fromUtf8(RawLog()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = line.match(text);
            if (m.hasMatch())
                events.append(SimLogEvent{m.captured(1).toInt(), m.captured(2), m.captured(3)});
        }
        return events;
    }
    /// The command lines it heard, with their speeds.
    QList<std::pair<int, QString>> CommandLines() const
    {
        QList<std::pair<int, QString>> out;
        for (const SimLogEvent &e : Log())
            if (e.kind == QLatin1String(">"))
                out.append({e.baud, e.text});
        return out;
    }

    ~SimProcess()
    {
        if (m_process.state() != QProcess::NotRunning)
            Stop();
    }

private:
    QProcess m_process;
    QString m_device;
    QString m_logPath;
};

} // namespace quillon::test
