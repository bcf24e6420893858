/*
 * Stands in for a serial port served over Telnet with the COM-port option, listening on a loopback
 * port. A Worker on its own thread accepts one client at a time, negotiates according to its mode,
 * and decodes each incoming byte. It records data and COM-port settings with the milliseconds
 * since listening, and answers the settings it is sent. The outer class blocks on the worker
 * thread for anything that touches sockets. For the records, the refusal settings and the accept
 * count, which the test thread reads, it takes the worker's mutex instead.
 */
#include "support/ComPortServer.h"

#include "serial/TelnetCodec.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace quillon::test {

using namespace quillon::telnet;

// Lives on m_thread, so every socket call runs there; the fields under m_mutex are also read and
// set from the test's thread.
class ComPortServer::Worker : public QObject {
public:
    explicit Worker(Mode mode) : m_mode(mode) {}

    // Starts the clock first, so record times count from listening. Port 0 lets the system choose;
    // 0 is returned if listening fails.
    int Listen()
    {
        m_clock.start();
        m_server = new QTcpServer(this);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { Accept(); });
        return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0;
    }

    void Accept()
    {
        // Takes every pending connection. A newer connection replaces the current client, whose
        // socket is deleted later, and each one counts in m_accepted.
        while (QTcpSocket *next = m_server->nextPendingConnection()) {
            if (m_client)
                m_client->deleteLater();
            m_client = next;
            // A fresh decoder, so a sequence left half-read by the old client does not run into
            // the new one.
            m_decoder = Decoder();
            {
                QMutexLocker lock(&m_mutex);
                ++m_accepted;
            }
            QObject::connect(next, &QTcpSocket::readyRead, this, [this, next] { Read(next); });
            // Silent sends no negotiation, and RefuseComPort sends only DONT for the COM-port
            // option. Every other mode sends WILL for suppress-go-ahead, DO and WILL for binary,
            // and DO for the COM-port option.
            if (m_mode == Mode::Silent)
                continue;
            if (m_mode == Mode::RefuseComPort) {
                next->write(Negotiation(kDont, kOptionComPort));
                continue;
            }
            next->write(Negotiation(kWill, kOptionSuppressGoAhead) + Negotiation(kDo, kOptionBinary)
                        + Negotiation(kWill, kOptionBinary) + Negotiation(kDo, kOptionComPort));
        }
    }

    // After the purge, so that the client keeps what follows.
    void SendGarbage(QTcpSocket *next)
    {
        QByteArray garbage;
        // 2000 negotiations that cycle over four verb values from kWill upward, with option bytes
        // 0 to 255 repeating.
        for (int i = 0; i < 2000; ++i)
            garbage += Negotiation(std::uint8_t(kWill + i % 4), std::uint8_t(i));
        // A subnegotiation carrying a 100000-byte payload.
        garbage += QByteArray("\xff\xfa\x2c\x65", 4) + QByteArray(100000, 'g') + QByteArray("\xff\xf0", 2);
        // 200000 IAC bytes in a row.
        garbage += QByteArray(200000, char(kIac));
        garbage += QByteArray("\xff\xf0\xff\xfa", 4); // a stray SE, then an SB with nothing in it
        garbage += QByteArray("\x01\xff\xf0", 3);
        // Plain data that comes after all the garbage.
        garbage += QByteArray("HOSTILE-END");
        next->write(garbage);
    }

    // Each record holds the milliseconds since Listen. A data record that directly follows another
    // is appended to it, so feeding one byte at a time still gives one record per run of data
    // between other records.
    void Record(const QString &kind, std::uint32_t value, const QByteArray &data = {})
    {
        QMutexLocker lock(&m_mutex);
        if (kind == QLatin1String("data") && !m_records.isEmpty() && m_records.last().kind == kind) {
            m_records.last().data += data;
            return;
        }
        m_records.append({kind, value, data, m_clock.elapsed()});
    }

    void Read(QTcpSocket *client)
    {
        const QByteArray raw = client->readAll();
        // Silent mode drains the socket but decodes and records nothing.
        if (m_mode == Mode::Silent)
            return;
        // A byte at a time, so that data and commands are recorded in the order they came.
        for (const char byte : raw) {
            QByteArray data;
            QList<Command> commands;
            m_decoder.Feed(QByteArrayView(&byte, 1), data, commands);
            if (!data.isEmpty())
                Record(QStringLiteral("data"), 0, data);
            for (const Command &c : commands)
                Handle(client, c);
        }
    }

    void Handle(QTcpSocket *client, const Command &c)
    {
        {
            // Only COM-port subnegotiations with at least a code byte are handled; every other
            // command is ignored.
            if (c.verb != kSb || c.option != kOptionComPort || c.payload.isEmpty())
                return;
            const auto code = std::uint8_t(c.payload.at(0));
            // The bytes after the code form a big-endian value: 00 00 25 80 gives 9600.
            std::uint32_t value = 0;
            for (qsizetype i = 1; i < c.payload.size(); ++i)
                value = (value << 8) | std::uint8_t(c.payload.at(i));
            switch (code) {
            case comport::kSetBaudrate: {
                // The refused set is copied under the lock, so the rest runs without holding it.
                QSet<std::uint32_t> refused;
                {
                    QMutexLocker lock(&m_mutex);
                    refused = m_refused;
                }
                // A value of 0 asks for the current speed, so it is neither recorded nor applied.
                // A refused speed is recorded but not applied.
                if (value != 0)
                    Record(QStringLiteral("baud"), value);
                if (value != 0 && !refused.contains(value))
                    m_baud = value;
                // The answer is always the speed now in use, as four big-endian bytes. That is the
                // previous speed after a refused or zero request, and 9600 until a speed is taken.
                const char speed[4] = {char(m_baud >> 24), char(m_baud >> 16), char(m_baud >> 8), char(m_baud)};
                client->write(ComPortCommand(comport::kSetBaudrate + comport::kServerOffset, QByteArrayView(speed, 4)));
                break;
            }
            case comport::kSetDatasize:
            case comport::kSetParity:
            case comport::kSetStopsize: {
                // The three codes are treated as consecutive: the name and the refusal value are
                // both indexed by code minus kSetDatasize.
                const char *names[] = {"datasize", "parity", "stopsize"};
                Record(QLatin1String(names[code - comport::kSetDatasize]), value);
                bool refuse;
                {
                    QMutexLocker lock(&m_mutex);
                    refuse = m_refuseLine;
                }
                // With RefuseLineSettings on, the reply carries a fixed value for each setting
                // instead of echoing the request.
                const std::uint8_t other[] = {7, 3, 2};
                client->write(ComPortByte(code + comport::kServerOffset,
                                          refuse ? other[code - comport::kSetDatasize] : std::uint8_t(value)));
                break;
            }
            case comport::kSetControl:
                Record(QStringLiteral("control"), value); // unanswered, as ser2net on a pty
                break;
            case comport::kSetModemstateMask:
                Record(QStringLiteral("mask"), value);
                // A modem-state mask is answered with a modem-state notification of 0.
                client->write(ComPortByte(comport::kNotifyModemstate + comport::kServerOffset, 0));
                break;
            case comport::kPurgeData:
                Record(QStringLiteral("purge"), value);
                client->write(ComPortByte(comport::kPurgeData + comport::kServerOffset, std::uint8_t(value)));
                // Only Hostile mode follows the purge reply with garbage.
                if (m_mode == Mode::Hostile)
                    SendGarbage(client);
                break;
            default:
                break;
            }
        }
    }

    Mode m_mode;
    QTcpServer *m_server = nullptr;
    QTcpSocket *m_client = nullptr;
    Decoder m_decoder;
    // The speed reported when it is asked for before any speed has been set.
    std::uint32_t m_baud = 9600;
    QElapsedTimer m_clock;

    // Guards the four fields below, which the test thread reads and sets; the fields above are
    // used only on the worker thread.
    mutable QMutex m_mutex;
    QList<ComPortRecord> m_records;
    QSet<std::uint32_t> m_refused;
    bool m_refuseLine = false;
    int m_accepted = 0;
};

ComPortServer::ComPortServer(Mode mode) : m_worker(new Worker(mode))
{
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    // Blocks until Listen has run on the worker thread, so m_port is set when the constructor
    // returns, possibly to 0. The QTcpServer is created there as a child of the worker.
    QMetaObject::invokeMethod(m_worker, [this] { m_port = m_worker->Listen(); }, Qt::BlockingQueuedConnection);
}

ComPortServer::~ComPortServer()
{
    // The worker is deleted on its own thread, along with its server and that server's child
    // sockets, before the thread is stopped.
    QMetaObject::invokeMethod(m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void ComPortServer::RefuseSpeeds(const QSet<std::uint32_t> &speeds)
{
    QMutexLocker lock(&m_worker->m_mutex);
    m_worker->m_refused = speeds;
}

void ComPortServer::RefuseLineSettings(bool refuse)
{
    QMutexLocker lock(&m_worker->m_mutex);
    m_worker->m_refuseLine = refuse;
}

QList<ComPortRecord> ComPortServer::Records() const
{
    QMutexLocker lock(&m_worker->m_mutex);
    // A copy is taken under the lock.
    return m_worker->m_records;
}

QByteArray ComPortServer::Data() const
{
    QByteArray all;
    // Only data records carry bytes, so the result is every recorded data byte in the order
    // received.
    for (const ComPortRecord &r : Records())
        all += r.data;
    return all;
}

void ComPortServer::ClearRecords()
{
    QMutexLocker lock(&m_worker->m_mutex);
    m_worker->m_records.clear();
}

int ComPortServer::Accepted() const
{
    QMutexLocker lock(&m_worker->m_mutex);
    return m_worker->m_accepted;
}

void ComPortServer::SendData(const QByteArray &bytes)
{
    // Runs on the worker thread and returns after the write call; with no client it does nothing.
    // The bytes pass through Escape before being written.
    QMetaObject::invokeMethod(m_worker, [this, bytes] {
        if (m_worker->m_client)
            m_worker->m_client->write(Escape(bytes));
    }, Qt::BlockingQueuedConnection);
}

void ComPortServer::SendModemState(std::uint8_t state)
{
    QMetaObject::invokeMethod(m_worker, [this, state] {
        if (m_worker->m_client)
            m_worker->m_client->write(ComPortByte(comport::kNotifyModemstate + comport::kServerOffset, state));
    }, Qt::BlockingQueuedConnection);
}

void ComPortServer::Mute()
{
    QMetaObject::invokeMethod(m_worker, [this] {
        // Silent stops decoding and recording. Disconnecting every connection from the client to
        // the worker also stops Read from being called, while the TCP connection itself stays
        // open.
        m_worker->m_mode = Mode::Silent;
        if (m_worker->m_client)
            m_worker->m_client->disconnect(m_worker);
    }, Qt::BlockingQueuedConnection);
}

void ComPortServer::DropClient()
{
    QMetaObject::invokeMethod(m_worker, [this] {
        // abort() closes at once without flushing, and clearing m_client makes later sends no-ops
        // until a new client is accepted. The accept count is left unchanged.
        if (m_worker->m_client) {
            m_worker->m_client->abort();
            m_worker->m_client->deleteLater();
            m_worker->m_client = nullptr;
        }
    }, Qt::BlockingQueuedConnection);
}

} // namespace quillon::test
