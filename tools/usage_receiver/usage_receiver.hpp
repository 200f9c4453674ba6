#pragma once
// Receives the launcher's usage messages (form-encoded text posted to an analytics endpoint) on
// 127.0.0.1, decodes them field by field and hands each to a callback, for the demo and tests.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One received message: the request target (path and query) and its fields in order.
struct UsageMessage {
    std::string target;
    std::vector<std::pair<std::string, std::string>> fields;
};

// The value of the first field with this name ("" when there is none).
std::string fieldValue(const UsageMessage& message, const std::string& name);

// Undoes the whole-text percent-encoding, then splits at "&" and each field at its first "=".
UsageMessage decodeUsageMessage(const std::string& target, const std::string& body);

// The message as the demo console shows it: a heading, then one "name = value" line per field.
std::string describeUsageMessage(int number, const UsageMessage& message);

struct UsageReceiver;
struct UsageReceiverDeleter {
    void operator()(UsageReceiver* receiver) const;
};
using UsageReceiverPtr = std::unique_ptr<UsageReceiver, UsageReceiverDeleter>;

// Answers every POST on 127.0.0.1:port (0: a free port) with 200 and calls onMessage with the
// decoded message, one at a time, from a thread of the server's. Null when the port is taken.
UsageReceiverPtr startUsageReceiver(std::function<void(const UsageMessage&)> onMessage, int port = 0);
int receiverPort(const UsageReceiver& receiver);
// Runs until the process ends (the executable).
void waitForever(UsageReceiver& receiver);
