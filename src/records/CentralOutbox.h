#pragma once
// The way to the central database a line of benches shares (PostgreSQL): records written
// locally wait in the local outbox (LocalDatabase::Write puts them there) until the server has
// committed them; then they leave it. Keyed by run id on both sides, so a batch sent twice (a
// crash between the server's commit and the outbox's) arrives once.

#include "records/StoreProblems.h"

#include <QString>

#include <optional>

namespace quillon::records {

class LocalDatabase;

/// Parts of a central database address.
struct CentralAddress {
    QString user;
    QString password; // only when written in the address; ~/.pgpass is read by libpq otherwise
    QString host;     // name, address or socket folder
    int port = -1;
    QString database;
};

/// "postgresql://user@host:port/dbname" (also "?host=/socket/dir&port=N"); nullopt for anything
/// but postgresql:// or postgres:// with a database name.
std::optional<CentralAddress> ParseCentralUrl(const QString &url);

class CentralOutbox {
public:
    /// How long a connection attempt may take before the server counts as unreachable (libpq
    /// counts whole seconds, 2 at least). A server that accepts and never answers costs this.
    static constexpr int kConnectTimeoutS = 3;

    /// `url`: the central database; empty for none. Nothing is connected yet.
    explicit CentralOutbox(const QString &url);
    ~CentralOutbox();
    CentralOutbox(const CentralOutbox &) = delete;
    CentralOutbox &operator=(const CentralOutbox &) = delete;

    bool Named() const { return !m_url.isEmpty(); }
    QString Url() const { return m_url; }

    /// Sends everything the outbox of `local` (open) lists, oldest first, a batch per
    /// transaction on each side, adding each batch's size to *sent. Connects only when something
    /// waits. nullopt when the outbox is empty afterwards; otherwise why not (the connection
    /// is dropped then and made again next time).
    std::optional<Problem> Send(LocalDatabase &local, int *sent);

    /// Records in the outbox of `local` (open); 0 when it cannot be read.
    static int Waiting(LocalDatabase &local);

private:
    std::optional<Problem> Connect();
    void Disconnect();

    QString m_url;
    QString m_name;
    bool m_connected = false;
};

} // namespace quillon::records
