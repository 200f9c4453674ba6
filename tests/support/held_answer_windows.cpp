/*
 * The Winsock form of the loopback listener and of the endless answer served on it. serve() takes
 * one client at a time, sends the head, then repeats the block through sendAll() until the client
 * goes or stopping is set; ready() bounds each wait for a socket to 50 ms.
 */
#include <winsock2.h>

#include "support/held_answer.hpp"

SilentListener::SilentListener() {
    WSADATA data;
    // Winsock must be started before the first socket call; the destructor's WSACleanup pairs with
    // this.
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    fd = static_cast<intptr_t>(s);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(s, 16) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
    ::closesocket(static_cast<SOCKET>(fd));
    WSACleanup();
}

namespace {
bool ready(SOCKET s, short events) {
    WSAPOLLFD p{s, events, 0};
    return ::WSAPoll(&p, 1, 50) > 0;
}

// Sends all of bytes unless the client goes or the server stops (the socket does not block).
bool sendAll(EndlessAnswer& a, SOCKET client, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        if (a.stopping) return false;
        if (!ready(client, POLLWRNORM)) continue;
        int n = ::send(client, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        // WSAEWOULDBLOCK only says that the send buffer is full, so the loop goes back to polling.
        if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) return false;
        if (n > 0) done += static_cast<size_t>(n), a.sent += n;
    }
    return true;
}
}  // namespace

void EndlessAnswer::serve() {
    // Without a gap the piece is repeated up to at least 64 KiB: one of 1000 bytes becomes 66,000.
    // It must not be empty then, or the loop would not end.
    std::string block = piece;
    while (gapMs == 0 && block.size() < 64 * 1024) block += piece;
    const auto listening = static_cast<SOCKET>(socket.fd);
    while (!stopping) {
        if (!ready(listening, POLLRDNORM)) continue;
        SOCKET client = ::accept(listening, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        // The request's head, roughly: whatever came within a moment (a body is left unread).
        char request[4096];
        if (ready(client, POLLRDNORM)) (void)::recv(client, request, sizeof request, 0);
        bool open = ::send(client, head.data(), static_cast<int>(head.size()), 0) == static_cast<int>(head.size());
        // Switched only after the head, which is sent while the socket still blocks; from here a
        // full buffer returns to sendAll(), which can then see stopping.
        u_long nonBlocking = 1;
        ::ioctlsocket(client, FIONBIO, &nonBlocking);
        while (open && sendAll(*this, client, block))
            if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        ::closesocket(client);
    }
}
