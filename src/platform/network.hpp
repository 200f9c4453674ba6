#pragma once
// The machine's network interfaces and their hardware addresses.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace platform {

struct NetworkInterface {
    int index = 0;
    std::string name;
    std::vector<unsigned char> hardwareAddress;  // empty when the interface has none
};

// Every interface but loopback ones, in index order.
Result<std::vector<NetworkInterface>> networkInterfaces();

// One interface by its name.
Result<NetworkInterface> networkInterfaceByName(const std::string& name);

// Options for a socket that will listen: its address can be bound again at once after an earlier
// listener ended, but never while another socket (of any process) listens on it.
void setExclusiveListenerOptions(intptr_t socket);

}  // namespace platform
