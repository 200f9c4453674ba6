/*
 * The Winsock form of a loopback listener that accepts nothing here: clients connect through the
 * backlog and get no answer.
 */
#include <winsock2.h>

#include "support/held_answer.hpp"

SilentListener::SilentListener() {
    WSADATA data;
    // Has to come before the first socket call, and is paired with the WSACleanup in the
    // destructor.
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
