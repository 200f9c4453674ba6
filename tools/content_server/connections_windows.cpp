#include <winsock2.h>

#include "connections.hpp"

namespace {

// Runs fn on every connected socket of this process whose local port is serverPortNumber (and
// whose peer port is clientPort unless that is 0). Sockets are handles: every handle value is
// asked, and those that are no socket answer an error.
template <class Fn>
void forConnections(int serverPortNumber, int clientPort, Fn fn) {
    for (uintptr_t value = 4; value < (1u << 16); value += 4) {
        auto s = static_cast<SOCKET>(value);
        sockaddr_in peer{}, self{};
        int len = sizeof peer;
        if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) continue;
        len = sizeof self;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&self), &len) != 0) continue;
        if ((clientPort && ntohs(peer.sin_port) != clientPort) || ntohs(self.sin_port) != serverPortNumber) continue;
        fn(s);
    }
}

}  // namespace

// Winsock resets a connection only when its socket is closed, and the server thread still owns
// it: the connection is shut down instead, which ends the answer short just the same.
void resetConnection(int serverPortNumber, int clientPort) {
    forConnections(serverPortNumber, clientPort, [](SOCKET s) {
        linger l{1, 0};
        ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
        ::shutdown(s, SD_BOTH);
    });
}

// Asking every handle value of the process whether it is a socket can wait on a handle that
// another thread is blocked on (Wine), so at the end idle connections are left to their keep-alive
// time-out (two seconds) instead.
void shutDownConnections(int) {}
