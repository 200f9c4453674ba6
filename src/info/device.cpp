/*
 * Answers the first listed network interface's hardware address as lowercase hex without
 * separators; a failed lookup answers its error text instead, and an empty interface list an empty
 * string.
 */
#include "info/services.hpp"
#include "platform/network.hpp"

std::string hexHardwareAddress(const std::vector<unsigned char>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High four bits first, keeping leading zeros: byte 10 gives "0a".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string getMac() {
    auto interfaces = platform::networkInterfaces();
    if (!interfaces) return interfaces.error();
    if (interfaces->empty()) return "";
    auto first = platform::networkInterfaceByName(interfaces->front().name);
    if (!first) return first.error();
    return hexHardwareAddress(first->hardwareAddress);
}
