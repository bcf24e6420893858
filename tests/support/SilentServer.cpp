/*
 * Implements the silent listener with plain POSIX sockets. The constructor binds a non-blocking
 * loopback socket and reads back its port, GivenUp drains waiting connections into m_held and
 * checks each held one for its client's close, and Close releases every descriptor. Nothing
 * blocks, so a test can call GivenUp in a polling loop.
 */
#include "support/SilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quillon::test {

SilentServer::SilentServer()
{
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back;
    // on any failure Close leaves m_listener at -1 and m_port at 0.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        Close();
        return;
    }
    m_port = ntohs(address.sin_port);
}

SilentServer::~SilentServer() { Close(); }

int SilentServer::GivenUp()
{
    if (m_listener >= 0) {
        // The listener is non-blocking, so accept4 fails with EAGAIN once no connection waits;
        // accepted sockets are non-blocking too, so the recv below never stalls.
        for (int fd; (fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
            m_held.push_back(fd);
            ++m_accepted;
        }
    }
    char buffer[4096];
    // True once recv returns 0 (client closed) or an error other than EAGAIN; the descriptor is
    // then closed and counted here, so remove_if drops it. Received bytes are discarded.
    const auto closedByClient = [&](int fd) {
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
            ::close(fd);
            ++m_givenUp;
            return true;
        }
    };
    m_held.erase(std::remove_if(m_held.begin(), m_held.end(), closedByClient), m_held.end());
    return m_givenUp;
}

// Safe to call twice: m_listener is reset to -1. m_port and both counters keep their values.
void SilentServer::Close()
{
    for (int fd : m_held)
        ::close(fd);
    m_held.clear();
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

} // namespace quillon::test
