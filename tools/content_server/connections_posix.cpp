#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>

#include "connections.hpp"

namespace {

// Runs fn on every connected socket of this process whose local port is serverPortNumber (and
// whose peer port is clientPort unless that is 0).
template <class Fn>
void forConnections(int serverPortNumber, int clientPort, Fn fn) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = 0;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in peer{}, self{};
        socklen_t len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) continue;
        len = sizeof self;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) continue;
        if ((clientPort && ntohs(peer.sin_port) != clientPort) || ntohs(self.sin_port) != serverPortNumber) continue;
        fn(fd);
    }
}

}  // namespace

// Sends a TCP reset on the connection from the given client port: disconnected with a zero linger
// time, the socket stays open for the server thread that owns it.
void resetConnection(int serverPortNumber, int clientPort) {
    forConnections(serverPortNumber, clientPort, [](int fd) {
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        ::connect(fd, &unspecified, sizeof unspecified);
    });
}

void shutDownConnections(int serverPortNumber) {
    forConnections(serverPortNumber, 0, [](int fd) { ::shutdown(fd, SHUT_RDWR); });
}
