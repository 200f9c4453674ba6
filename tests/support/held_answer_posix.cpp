/*
 * Listens on a loopback port picked by the system, and answers one client at a time with a head
 * and then the same block over and over until the client goes or stopping is set. The constructor
 * opens the listener that serve() accepts from; sendAll() adds what each send took to the shared
 * count in sent.
 */
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/held_answer.hpp"

SilentListener::SilentListener() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    fd = s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 at bind, so the system picks a free one and getsockname reads it back.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(s, 16) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
}

SilentListener::~SilentListener() { ::close(static_cast<int>(fd)); }

namespace {
// Waits at most 50 ms, so that the loops calling it look at stopping again soon.
bool ready(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 50) > 0;
}

// Sends all of bytes unless the client goes or the server stops.
bool sendAll(EndlessAnswer& a, int client, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        if (a.stopping) return false;
        if (!ready(client, POLLOUT)) continue;
        // MSG_DONTWAIT keeps a client that has stopped reading from holding the thread here;
        // MSG_NOSIGNAL makes a closed connection an error instead of a SIGPIPE.
        ssize_t n = ::send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN) return false;
        if (n > 0) done += static_cast<size_t>(n), a.sent += n;
    }
    return true;
}
}  // namespace

void EndlessAnswer::serve() {
    std::string block = piece;
    while (gapMs == 0 && block.size() < 64 * 1024) block += piece;
    const int listening = static_cast<int>(socket.fd);
    while (!stopping) {
        if (!ready(listening, POLLIN)) continue;
        int client = ::accept(listening, nullptr, nullptr);
        if (client < 0) continue;
        // The request's head, roughly: whatever came within a moment (a body is left unread).
        char request[4096];
        if (ready(client, POLLIN)) (void)::recv(client, request, sizeof request, 0);
        bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
        while (open && sendAll(*this, client, block))
            if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        ::close(client);
    }
}
