// The SerialComm contract, run against the network backend: over RFC 2217 to the recording
// server (which shows the speed and the DTR/RTS requests as they arrived), or with
// `--through-ser2net` to a pseudo-terminal served by a real ser2net on 127.0.0.1.
#include "PortContract.h"
#include "support/ComPortServer.h"
#include "support/PtyPair.h"
#include "support/Ser2net.h"

#include <QTest>

#include <cstring>

using namespace quillon;
using namespace quillon::test;

namespace {

RoutedSerialComm *RoutedTo(const QString &target)
{
    return new RoutedSerialComm([target](int) { return PortTarget{target, false}; }, nullptr);
}

/// Waits until the server has heard everything sent so far: its records stop growing.
void Settle(const ComPortServer &server)
{
    qsizetype seen = -1;
    for (int i = 0; i < 100 && server.Records().size() != seen; ++i) {
        seen = server.Records().size();
        QTest::qWait(20);
    }
}

class RecordingServerFixture : public PortFixture {
public:
    RecordingServerFixture() : m_port(RoutedTo(m_server.Target())) {}
    SerialComm &Port() override { return *m_port; }
    int FarBaud() override
    {
        Settle(m_server);
        int baud = 0;
        for (const ComPortRecord &r : m_server.Records())
            if (r.kind == QLatin1String("baud") && r.value != 0) // 0 asks for the speed in force
                baud = int(r.value);
        return baud;
    }
    std::optional<FarLines> FarOutputLines() override
    {
        Settle(m_server);
        FarLines lines;
        for (const ComPortRecord &r : m_server.Records()) {
            if (r.kind != QLatin1String("control"))
                continue;
            if (r.value == 8 || r.value == 9) // SET-CONTROL DTR on / off
                lines.dtr = r.value == 8;
            if (r.value == 11 || r.value == 12) // RTS on / off
                lines.rts = r.value == 11;
        }
        return lines;
    }
    void SendToPort(const QByteArray &bytes) override { m_server.SendData(bytes); }
    QByteArray TakeFarReceived() override
    {
        const QByteArray all = m_server.Data();
        const QByteArray fresh = all.mid(m_taken);
        m_taken = all.size();
        return fresh;
    }
    void Step() override { QTest::qWait(2); }

private:
    ComPortServer m_server;
    std::unique_ptr<RoutedSerialComm> m_port;
    qsizetype m_taken = 0;
};

class Ser2netFixture : public PortFixture {
public:
    Ser2netFixture() : m_server({m_pty.SlavePath()})
    {
        if (m_pty.Valid() && m_server.Start())
            m_port.reset(RoutedTo(m_server.Target(0)));
    }
    bool Valid() const { return m_port != nullptr; }
    SerialComm &Port() override { return *m_port; }
    int FarBaud() override { return m_pty.SlaveSpeed(); }
    std::optional<FarLines> FarOutputLines() override { return std::nullopt; } // a pty has no lines
    void SendToPort(const QByteArray &bytes) override { m_pty.Write(bytes); }
    QByteArray TakeFarReceived() override { return m_pty.ReadAvailable(); }
    void Step() override { QTest::qWait(2); }

private:
    PtyPair m_pty;
    Ser2net m_server;
    std::unique_ptr<RoutedSerialComm> m_port;
};

} // namespace

int main(int argc, char **argv)
{
    bool throughSer2net = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--through-ser2net") == 0)
            throughSer2net = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (!throughSer2net)
        return RunPortContract(argc, argv, [] { return std::make_unique<RecordingServerFixture>(); });
    if (!Ser2net::Available()) {
        std::fputs("ser2net is not installed: skipped\n", stdout);
        return 0;
    }
    return RunPortContract(argc, argv, []() -> std::unique_ptr<PortFixture> {
        auto fixture = std::make_unique<Ser2netFixture>();
        if (!fixture->Valid())
            return nullptr;
        return fixture;
    });
}
