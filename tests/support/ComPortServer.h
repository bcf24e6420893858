#pragma once
// A small RFC 2217 server on 127.0.0.1 for what a pseudo-terminal behind ser2net cannot show:
// it records every COM-PORT-OPTION request and the data in the order they arrived, with the time,
// answers speeds (or refuses the ones it is told to), sends modem-state notices and data on
// request, and can play a silent or a hostile server. It runs on its own thread, so a client
// that blocks its own thread on an answer still gets one.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QThread>

#include <cstdint>
#include <memory>

namespace quillon::test {

struct ComPortRecord {
    QString kind;         ///< "baud", "datasize", "parity", "stopsize", "control", "mask", "purge", "data"
    std::uint32_t value = 0;
    QByteArray data;      ///< for "data": the bytes, undoubled
    qint64 atMs = 0;      ///< since the server started
};

class ComPortServer {
public:
    enum class Mode {
        Normal,        ///< greets, agrees, answers settings; SET-CONTROL unanswered (as ser2net on a pty)
        Silent,        ///< accepts and never says a word
        RefuseComPort, ///< answers DONT COM-PORT-OPTION
        Hostile,       ///< agrees, then sends garbage options, an endless subnegotiation and an IAC flood
    };

    explicit ComPortServer(Mode mode = Mode::Normal);
    ~ComPortServer();

    int Port() const { return m_port; }
    QString Target() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port); }
    /// Speeds answered with the speed in force instead (a refusal).
    void RefuseSpeeds(const QSet<std::uint32_t> &speeds);
    /// Answers the line settings with 7E2 instead of 8N1.
    void RefuseLineSettings(bool refuse);

    /// Everything recorded so far, in order; data records of one read are merged.
    QList<ComPortRecord> Records() const;
    /// The data bytes received so far.
    QByteArray Data() const;
    void ClearRecords();
    /// Connections accepted so far.
    int Accepted() const;

    /// Sends to the connected client: data (doubled as needed) or a modem-state notice.
    void SendData(const QByteArray &bytes);
    void SendModemState(std::uint8_t state);
    /// Drops the client's connection (a server stopped, a rack powered off cleanly).
    void DropClient();
    /// From now on reads nothing and answers nothing, the connection left open (a hung server).
    void Mute();

private:
    class Worker;
    QThread m_thread;
    Worker *m_worker = nullptr;
    int m_port = 0;
};

} // namespace quillon::test
