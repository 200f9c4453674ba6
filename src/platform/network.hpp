#pragma once
// The machine's network interfaces and their hardware addresses.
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

}  // namespace platform
