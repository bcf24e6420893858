// Network ports through a real ser2net on 127.0.0.1: a flood with every byte value both ways
// (RFC 2217 and raw TCP), ser2net stopped while the port is open (lost, then back), and
// quillon-batch testing six modules (one at 9600, found by the speed search) on six remote ports.
#include "serial/RemoteProbe.h"
#include "serial/RoutedSerialComm.h"
#include "support/PtyPair.h"
#include "support/Ser2net.h"
#include "support/SimProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

using namespace quillon;
using namespace quillon::test;

namespace {
// Builds `times` copies of the byte values 0 to 255 in order, so EveryByte(1024) is 262144 bytes
// and any byte dropped, doubled or altered on the way shows up in a whole-array comparison.
QByteArray EveryByte(int times)
{
    QByteArray all;
    for (int t = 0; t < times; ++t)
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
    return all;
}

// Whatever port number the routed port asks about, it resolves to the same fixed network target;
// the parent QObject deletes the port when the test's local owner goes out of scope.
RoutedSerialComm *Remote(const QString &target, QObject *parent)
{
    return new RoutedSerialComm([target](int) { return PortTarget{target, false}; }, nullptr, parent);
}
} // namespace

class Ser2netPorts : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function, so on a machine without ser2net each test is skipped, not
    // failed.
    void init()
    {
        if (!Ser2net::Available())
            QSKIP("ser2net is not installed");
    }

    // The same flood runs twice, and the flag is passed as Ser2net's second argument to choose the
    // framing.
    void floodEveryByteBothWays_data()
    {
        QTest::addColumn<bool>("rfc2217");
        QTest::newRow("rfc2217") << true;
        QTest::newRow("raw tcp") << false;
    }
    void floodEveryByteBothWays()
    {
        QFETCH(bool, rfc2217);
        PtyPair pty;
        QVERIFY2(pty.Valid(), qPrintable(pty.Error()));
        Ser2net server({pty.SlavePath()}, rfc2217);
        QVERIFY(server.Start());
        QObject owner;
        SerialComm *port = Remote(server.Target(0), &owner);
        port->SetSettings(QStringLiteral("115200,N,8,1"));
        port->SetPortOpen(true);

        // ser2net sets the line raw once it has opened it: bytes before would meet the line
        // discipline. RFC 2217 waits for its answers anyway; raw TCP has none to wait for.
        QTest::qWait(300);
        const QByteArray flood = EveryByte(1024); // 256 KiB
        pty.Write(flood);
        QByteArray got;
        // Each call's bytes are appended until the total reaches the flood's size or ten seconds
        // pass; the exact comparison afterwards catches lost bytes as well as extra or reordered
        // ones.
        QTRY_VERIFY_WITH_TIMEOUT((got += port->Input()).size() >= flood.size(), 10000);
        QCOMPARE(got, flood);

        // A smaller flood the other way, 64 copies or 16384 bytes, written by the port and
        // collected from the pty.
        const QByteArray sent = EveryByte(64);
        port->Output(sent);
        QByteArray heard;
        QTRY_VERIFY_WITH_TIMEOUT((heard += pty.ReadAvailable()).size() >= sent.size(), 10000);
        QCOMPARE(heard, sent);
    }

    // Stopping the server under an open port must close it within five seconds and raise exactly
    // one OnComm, with DeviceLost as the event code.
    void lostWhenSer2netStopsAndBackWhenItReturns()
    {
        PtyPair pty;
        QVERIFY2(pty.Valid(), qPrintable(pty.Error()));
        Ser2net server({pty.SlavePath()});
        QVERIFY(server.Start());
        QObject owner;
        SerialComm *port = Remote(server.Target(0), &owner);
        port->SetPortOpen(true);
        // Created after the open, so the one event it counts is the loss.
        QSignalSpy events(port, &SerialComm::OnComm);
        server.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!port->PortOpen(), 5000);
        QCOMPARE(events.size(), 1);
        QCOMPARE(port->CommEvent(), CommEventCode::DeviceLost);

        // Watched for without waiting: the probe tells when the server answers again.
        RemoteProbe probe;
        QSignalSpy finished(&probe, &RemoteProbe::Finished);
        // The first probe runs while the server is stopped and must finish without an answer;
        // QTRY_COMPARE waits for each Finished signal before the result is read.
        probe.Start(server.Target(0));
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!probe.Answered());
        QVERIFY(server.Start());
        probe.Start(server.Target(0));
        QTRY_COMPARE(finished.size(), 2);
        QVERIFY(probe.Answered());
        // The loss leaves the port closed, so it is reopened by hand; bytes written to the pty
        // afterwards must arrive through the restarted server.
        port->SetPortOpen(true);
        pty.Write("back\r\n");
        QByteArray got;
        QTRY_VERIFY((got += port->Input()).contains("back"));
    }

    void batchOnSixRemotePorts()
    {
        std::vector<std::unique_ptr<SimProcess>> sims;
        QStringList devices;
        for (int i = 0; i < 6; ++i) {
            sims.push_back(std::make_unique<SimProcess>());
            QStringList options;
            // Only the sixth simulator gets --baud 9600; the other five start with no options.
            if (i == 5)
                options = {QStringLiteral("--baud"), QStringLiteral("9600")};
            QVERIFY(sims.back()->Start(QStringLiteral(QUILLON_SIM_PROGRAM), options));
            devices << sims.back()->Device();
        }
        Ser2net server(devices);
        QVERIFY(server.Start());
        // The settings file sends the batch logs into the temporary directory, so nothing is left
        // behind after the test.
        QTemporaryDir dir;
        QFile settings(dir.filePath(QStringLiteral("quillon.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[Log]\r\nFolder=%1\r\n").arg(dir.filePath(QStringLiteral("logs"))).toUtf8());
        settings.close();
        QStringList arguments = {QStringLiteral("--settings"), settings.fileName(), QStringLiteral("--json")};
        for (int i = 0; i < 6; ++i)
            arguments << server.Target(i);
        QProcess batch;
        batch.start(QStringLiteral(QUILLON_BATCH_PROGRAM), arguments);
        QVERIFY(batch.waitForFinished(60000));
        const QByteArray out = batch.readAllStandardOutput();
        // The batch's standard output is shown as the failure message when it exits nonzero.
        QVERIFY2(batch.exitCode() == 0, out.constData());
        QStringList passed;
        // With --json each output line is read as one JSON object; a line that does not parse
        // gives an empty object and adds nothing. Only runs whose outcome is "pass" add their
        // device_path.
        for (const QByteArray &line : out.split('\n')) {
            const QJsonObject run = QJsonDocument::fromJson(line).object();
            if (run.value(QStringLiteral("outcome")).toString() == QLatin1String("pass"))
                passed << run.value(QStringLiteral("device_path")).toString();
        }
        // Both lists are sorted so completion order does not matter; equality means each of the
        // six targets passed exactly once and nothing else passed.
        passed.sort();
        QStringList targets;
        for (int i = 0; i < 6; ++i)
            targets << server.Target(i);
        targets.sort();
        QCOMPARE(passed, targets);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, whose event loop the signal spies, qWait and the
// QTRY macros rely on.
QTEST_GUILESS_MAIN(Ser2netPorts)
#include "ser2net_ports.moc"
