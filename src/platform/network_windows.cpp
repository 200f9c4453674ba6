#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <memory>

#include "platform/network.hpp"
#include "platform/windows_text.hpp"

namespace platform {

namespace {
struct Listed {
    NetworkInterface item;
    bool loopback = false;
};

// Every adapter in the order Windows lists them (GetAdaptersAddresses).
Result<std::vector<Listed>> listAll() {
    ULONG size = 16 * 1024;
    std::unique_ptr<char[]> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int round = 0; round < 4 && rc == ERROR_BUFFER_OVERFLOW; ++round) {
        buffer = std::make_unique<char[]>(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
    }
    if (rc != NO_ERROR) return fail(win::errorText("GetAdaptersAddresses", rc));
    std::vector<Listed> out;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()); a; a = a->Next) {
        Listed entry;
        entry.item.index = static_cast<int>(a->IfIndex ? a->IfIndex : a->Ipv6IfIndex);
        entry.item.name = a->FriendlyName ? win::narrow(a->FriendlyName) : std::string(a->AdapterName);
        entry.item.hardwareAddress.assign(a->PhysicalAddress, a->PhysicalAddress + a->PhysicalAddressLength);
        entry.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        out.push_back(std::move(entry));
    }
    return out;
}
}  // namespace

Result<std::vector<NetworkInterface>> networkInterfaces() {
    auto all = listAll();
    if (!all) return fail(all.error());
    std::vector<NetworkInterface> out;
    for (auto& entry : *all)
        if (!entry.loopback) out.push_back(std::move(entry.item));
    return out;
}

Result<NetworkInterface> networkInterfaceByName(const std::string& name) {
    auto all = listAll();
    if (!all) return fail(all.error());
    for (auto& entry : *all)
        if (entry.item.name == name) return entry.item;
    return fail("no network interface named " + name);
}

void setExclusiveListenerOptions(intptr_t socket) {
    // No other socket may bind the address while this one has it (Windows would otherwise let a
    // second listener take over the port with SO_REUSEADDR).
    int yes = 1;
    ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}

}  // namespace platform
