/*
 * Builds a list of network interfaces from getifaddrs, which reports one entry per address, by
 * merging the entries that share a name. Both queries take a fresh listing on each call and keep
 * nothing between calls. The list query drops loopback interfaces and sorts by index, while the
 * lookup by name can also return a loopback one.
 */
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "platform/network.hpp"

namespace platform {

namespace {
struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

struct Listed {
    NetworkInterface item;
    bool loopback = false;
};

// Every interface with its flags, keyed by name.
Result<std::map<std::string, Listed>> listAll() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return fail(std::string("getifaddrs: ") + std::strerror(errno));
    // Owns the list from here on, so it is freed on return; the names and addresses kept are
    // copies.
    std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);
    std::map<std::string, Listed> byName;
    for (ifaddrs* a = raw; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        auto& entry = byName[a->ifa_name];
        entry.item.name = a->ifa_name;
        entry.loopback = entry.loopback || (a->ifa_flags & IFF_LOOPBACK);
        // The packet-level entry is the one that carries the hardware address; entries for IP
        // addresses add only name and flags.
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            entry.item.index = link->sll_ifindex;
            // Bounded by the 8-byte field: a 6-byte Ethernet address is kept whole, while a
            // reported length of 20 gives 8 bytes.
            size_t len = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
            entry.item.hardwareAddress.assign(link->sll_addr, link->sll_addr + len);
        }
    }
    // An interface without a packet-level entry still has index 0, so it is looked up by name; 0
    // remains if that fails.
    for (auto& [name, entry] : byName)
        if (entry.item.index == 0) entry.item.index = static_cast<int>(if_nametoindex(name.c_str()));
    return byName;
}
}  // namespace

Result<std::vector<NetworkInterface>> networkInterfaces() {
    auto all = listAll();
    if (!all) return fail(all.error());
    std::vector<NetworkInterface> out;
    for (auto& [name, entry] : *all)
        if (!entry.loopback) out.push_back(std::move(entry.item));
    // The map yields names in order, and the stable sort keeps that order among equal indexes.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return out;
}

Result<NetworkInterface> networkInterfaceByName(const std::string& name) {
    auto all = listAll();
    if (!all) return fail(all.error());
    auto it = all->find(name);
    if (it == all->end()) return fail("no network interface named " + name);
    return it->second.item;
}

// Call it before bind, which is when the address check happens.
void setExclusiveListenerOptions(intptr_t socket) {
    // SO_REUSEADDR alone lets a new listener replace connections left waiting by an ended one; without
    // SO_REUSEPORT no two sockets listen on one port.
    int yes = 1;
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace platform
