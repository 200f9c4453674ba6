// usage_receiver [--port-file FILE] [--log FILE] [PORT]: receives the launcher's usage messages on
// 127.0.0.1 and prints each one decoded, field by field. The port goes to the port file, or else
// is the first line on standard output. --log appends each message as one JSON line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "usage_receiver.hpp"

int main(int argc, char** argv) {
    std::string portFile, logFile;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--port-file" || arg == "--log") && i + 1 < argc) {
            (arg == "--log" ? logFile : portFile) = argv[++i];
        } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
            port = std::atoi(arg.c_str());
        } else {
            std::fprintf(stderr, "usage: %s [--port-file FILE] [--log FILE] [PORT]\n", argv[0]);
            return 2;
        }
    }
    int count = 0;
    auto receiver = startUsageReceiver(
        [&](const UsageMessage& message) {
            std::fputs(describeUsageMessage(++count, message).c_str(), stdout);
            std::fflush(stdout);
            if (logFile.empty()) return;
            nlohmann::ordered_json line{{"target", message.target}, {"fields", nlohmann::ordered_json::array()}};
            for (const auto& [name, value] : message.fields) line["fields"].push_back({name, value});
            std::ofstream(logFile, std::ios::app) << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        },
        port);
    if (!receiver) {
        std::fprintf(stderr, "usage_receiver: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    if (portFile.empty()) {
        std::printf("%d\n", receiverPort(*receiver));
    } else {
        std::ofstream(portFile + ".part") << receiverPort(*receiver) << "\n";
        std::rename((portFile + ".part").c_str(), portFile.c_str());
    }
    std::fflush(stdout);
    waitForever(*receiver);
    return 0;
}
