#pragma once
// ser2net on 127.0.0.1 serving devices (pseudo-terminals, quillon-sim behind them) for the tests:
// writes its ser2net.yaml, starts it in the foreground, waits until every port accepts, and
// stops and starts it again for the loss tests. Header only; skipped by the caller when the
// program is missing.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace quillon::test {

class Ser2net {
public:
    /// One port per device; `rfc2217` false serves raw TCP.
    Ser2net(const QStringList &devices, bool rfc2217 = true) : m_devices(devices), m_rfc2217(rfc2217)
    {
        for (qsizetype i = 0; i < devices.size(); ++i) {
            QTcpServer free; // a port nobody uses now
            free.listen(QHostAddress::LocalHost, 0);
            m_ports.append(free.serverPort());
        }
    }
    ~Ser2net() { Stop(); }

    /// Further lines under each connection's `options:` (e.g. "chardelay: false"), before Start.
    void AddOption(const QString &line) { m_options += QStringLiteral("    %1\n").arg(line); }

    static bool Available() { return !QStandardPaths::findExecutable(QStringLiteral("ser2net")).isEmpty(); }

    QString Target(qsizetype i) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(m_rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp")).arg(m_ports.at(i));
    }

    bool Start()
    {
        QString yaml = QStringLiteral("%YAML 1.1\n---\n");
        for (qsizetype i = 0; i < m_devices.size(); ++i) {
            yaml += QStringLiteral("connection: &port%1\n  accepter: %2tcp,127.0.0.1,%3\n"
                                   "  connector: serialdev,%4,115200n81,local\n  options:\n    kickolduser: true\n%5")
                        .arg(i)
                        .arg(m_rfc2217 ? QStringLiteral("telnet(rfc2217),") : QString())
                        .arg(m_ports.at(i))
                        .arg(m_devices.at(i), m_options);
        }
        const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(yaml.toUtf8());
        file.close();
        m_process.setProgram(QStringLiteral("ser2net"));
        m_process.setArguments({QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"), config,
                                QStringLiteral("-P"), m_dir.filePath(QStringLiteral("ser2net.pid"))});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // A test or bench killed by its timeout must not leave ser2net holding its ports.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        // Ready once the last port accepts (a probe connection, dropped at once).
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_ports.last());
            if (probe.waitForConnected(200)) {
                probe.abort();
                QThread::msleep(20);
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }

    /// The running ser2net's process id (for its CPU time in the benchmarks), 0 when stopped.
    qint64 Pid() const { return m_process.processId(); }

    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QStringList m_devices;
    bool m_rfc2217;
    QList<quint16> m_ports;
    QString m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace quillon::test
