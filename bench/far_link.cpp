// far_link UPSTREAM_PORT RTT_MS MBIT: a stand-in for a far network link on loopback (the kernel
// here has no netem). A TCP relay: it listens on a free port of 127.0.0.1 (printed as the first
// line), forwards every connection to 127.0.0.1:UPSTREAM_PORT, and delays each piece of data by
// half the round trip in each direction after passing it through one bandwidth cap per direction
// shared by all connections. A new connection carries data only one round trip after it was
// accepted, as a TCP handshake would. The relay is blind to what it carries, so HTTP/1.1, TLS and
// HTTP/2 all see the round trip.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double nowMs() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

struct Piece {
    double at;  // when it may be written
    std::string data;
    size_t done = 0;
};

// One direction of one connection.
struct Flow {
    int from = -1, to = -1;
    std::deque<Piece> queue;
    size_t queued = 0;
    bool readClosed = false;  // the sender has closed; forward the close once the queue is empty
    bool shutDone = false;
};

struct Conn {
    Flow up, down;  // client -> server, server -> client
    double openAt = 0;
    bool dead = false;
};

double halfRtt = 25, bytesPerMs = 12500;
double linkFree[2] = {0, 0};  // per direction: when the shared link has sent what it was given
constexpr size_t kMaxQueued = 4 << 20;
constexpr double kMaxLinkQueueMs = 50;  // the link's own buffer, as a router's

int listenOn() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 512) != 0) std::exit(1);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    std::printf("%d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    return s;
}

int connectTo(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

void nonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Reads what the sender has and schedules it through the link; false when the sender is done.
// Each read takes at most what the link carries in 4 ms (at least one packet's worth): on a slow
// link a read of 64 KiB would hold the link for seconds, and the connections would take turns in
// pieces that long, where a router's queue interleaves their packets.
void pull(Flow& f, int dir, double openAt) {
    char buf[65536];
    const auto most = static_cast<size_t>(std::clamp(bytesPerMs * 4, 1460.0, static_cast<double>(sizeof buf)));
    for (;;) {
        double now = nowMs();
        if (f.readClosed || f.queued >= kMaxQueued || linkFree[dir] - now > kMaxLinkQueueMs) return;
        ssize_t n = ::read(f.from, buf, most);
        if (n == 0) {
            f.readClosed = true;
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) f.readClosed = true;
            return;
        }
        double start = std::max({now, linkFree[dir], openAt});
        linkFree[dir] = start + static_cast<double>(n) / bytesPerMs;
        f.queue.push_back(Piece{linkFree[dir] + halfRtt, std::string(buf, static_cast<size_t>(n))});
        f.queued += static_cast<size_t>(n);
    }
}

// Writes what is due; false when the receiver is gone.
bool push(Flow& f) {
    double now = nowMs();
    while (!f.queue.empty() && f.queue.front().at <= now) {
        Piece& p = f.queue.front();
        ssize_t n = ::write(f.to, p.data.data() + p.done, p.data.size() - p.done);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        p.done += static_cast<size_t>(n);
        f.queued -= static_cast<size_t>(n);
        if (p.done < p.data.size()) return true;
        f.queue.pop_front();
    }
    if (f.queue.empty() && f.readClosed && !f.shutDone) {
        ::shutdown(f.to, SHUT_WR);
        f.shutDone = true;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s UPSTREAM_PORT RTT_MS MBIT\n", argv[0]);
        return 2;
    }
    int upstream = std::atoi(argv[1]);
    halfRtt = std::atof(argv[2]) / 2;
    bytesPerMs = std::atof(argv[3]) * 1e6 / 8 / 1000;
    int listener = listenOn();
    nonBlocking(listener);
    std::vector<std::unique_ptr<Conn>> conns;
    size_t turn = 0;
    for (;;) {
        for (;;) {
            int c = ::accept(listener, nullptr, nullptr);
            if (c < 0) break;
            int u = connectTo(upstream);
            if (u < 0) {
                ::close(c);
                continue;
            }
            nonBlocking(c);
            nonBlocking(u);
            auto conn = std::make_unique<Conn>();
            conn->up.from = c, conn->up.to = u;
            conn->down.from = u, conn->down.to = c;
            conn->openAt = nowMs() + 2 * halfRtt;
            conns.push_back(std::move(conn));
        }
        double next = nowMs() + 1;
        // The connections take turns at reading first: with the link's queue full, the first in a
        // fixed order would take every place that frees up, and the last could wait for seconds
        // while the others keep the link busy (a router's queue serves whoever sends, in turn).
        ++turn;
        for (size_t k = 0; k < conns.size(); ++k) {
            auto& c = conns[(turn + k) % conns.size()];
            pull(c->up, 0, c->openAt);
            pull(c->down, 1, 0);
            if (!push(c->up) || !push(c->down)) c->dead = true;
            if (c->up.shutDone && c->down.shutDone) c->dead = true;
            for (Flow* f : {&c->up, &c->down})
                if (!f->queue.empty()) next = std::min(next, f->queue.front().at);
        }
        for (auto& c : conns) {
            if (!c->dead) continue;
            ::close(c->up.from);
            ::close(c->up.to);
        }
        std::erase_if(conns, [](const auto& c) { return c->dead; });
        // A short sleep keeps the delays within about a tenth of a millisecond.
        double wait = std::clamp(next - nowMs(), 0.0, 0.2);
        if (wait > 0.02) ::usleep(static_cast<useconds_t>(wait * 1000));
    }
}
