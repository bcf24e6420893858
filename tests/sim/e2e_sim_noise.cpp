// quillon-sim fed random bytes on its pseudo-terminal, far faster than the line would carry them
// (a pty has no speed), then a power pulse (SIGUSR1): "AT" is answered with OK.
#include "support/SimProcess.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using quillon::test::SimProcess;

namespace {

int OpenRaw(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios t = {};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

QByteArray Drain(int fd, int ms, const QByteArray &until = {})
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && (until.isEmpty() || !got.contains(until))) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, int(n));
        }
    }
    return got;
}

} // namespace

class E2eSimNoise : public QObject {
    Q_OBJECT
private slots:
    void randomBytesThenPowerPulse();
};

void E2eSimNoise::randomBytesThenPowerPulse()
{
    QTemporaryDir dir;
    SimProcess sim;
    QVERIFY(sim.Start(QStringLiteral(QUILLON_SIM_PROGRAM), {}, dir.filePath(QStringLiteral("sim.log"))));
    const int fd = OpenRaw(sim.Device());
    QVERIFY(fd >= 0);

    // 3 s of random bytes as fast as the pty takes them (some MB: hundreds of times the line's
    // 11.5 kB/s), its echo and replies read and dropped meanwhile.
    QRandomGenerator random(21);
    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    while (clock.elapsed() < 3000) {
        QByteArray chunk(4096, Qt::Uninitialized);
        for (char &c : chunk)
            c = char(random.bounded(256));
        const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
        written += qMax<ssize_t>(0, n);
        Drain(fd, 1);
    }
    QVERIFY2(written > 100000, qPrintable(QString::number(written)));

    QVERIFY(::kill(pid_t(sim.ProcessId()), SIGUSR1) == 0);
    Drain(fd, 1000);
    QVERIFY(::write(fd, "AT\r", 3) == 3);
    const QByteArray reply = Drain(fd, 3000, "OK\r\n");
    ::close(fd);
    QVERIFY2(reply.endsWith("AT\r\r\nOK\r\n"), reply.right(200).toHex(' ').constData());
    QVERIFY(sim.RawLog().contains("power pulse: restarting"));
    QCOMPARE(sim.Stop(), 0);
}

QTEST_GUILESS_MAIN(E2eSimNoise)
#include "e2e_sim_noise.moc"
