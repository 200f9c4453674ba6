/*
 * Listens on a loopback port picked by the system and accepts nothing here, so clients can connect
 * through the backlog but get no answer; port is set only when bind, listen and getsockname all
 * succeed.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/held_answer.hpp"

SilentListener::SilentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int s = static_cast<int>(fd);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(s, 16) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
}

SilentListener::~SilentListener() { ::close(static_cast<int>(fd)); }
