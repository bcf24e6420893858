#pragma once
// A TCP listener on 127.0.0.1 that takes connections and never says a word: a database server
// that accepts and never answers. A client's connection attempt succeeds and then waits for a
// greeting that never comes, until its own timeout gives up.

#include <vector>

namespace quillon::test {

class SilentServer {
public:
    /// Listens on a free port; Port() is 0 when it could not.
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    int Port() const { return m_port; }

    /// Takes the connections that came in (reading and dropping what their clients sent) and
    /// returns how many clients have given up on theirs so far (closed them).
    int GivenUp();
    /// How many connections came in so far (after GivenUp() has taken them).
    int Accepted() const { return m_accepted; }

    /// Stops listening and drops every connection: a client still waiting sees it closed, and
    /// the port is free for a real server.
    void Close();

private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_held;
    int m_accepted = 0;
    int m_givenUp = 0;
};

} // namespace quillon::test
