// update_driver DATA_FOLDER CONTENT_URL [PUBLISHER_KEY [CA_FILE]]: runs a quick check and an update
// run headless, as the page would, and prints both answers, then the process's peak resident
// memory. With PUBLISHER_KEY (hex; "" for none) the content must carry a release index signed by
// it; with CA_FILE only that authority is trusted for HTTPS. Used by the tests that end it in the
// middle of a run, by the benchmarks, with the update run's own wall time, and by the Windows
// build's check under Wine.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/app.hpp"
#include "base/http.hpp"
#include "content/update.hpp"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER CONTENT_URL [PUBLISHER_KEY [CA_FILE]]\n", argv[0]);
        return 2;
    }
    if (argc == 5) setTrustedCaFile(argv[4]);
    App app;
    app.config.EnableGameUpdate = true;
    app.config.GameUpdateURL = argv[2];
    app.preference.DataPath = argv[1];
    if (argc >= 4 && argv[3][0] != '\0') {
        std::vector<std::string> bad;
        app.publisherTrust = readPublisherTrust(argv[3], bad);
    }
    auto check = CheckGameUpdate(app, false);
    std::printf("%s\n", writeJson(check).c_str());
    std::fflush(stdout);
    if (!check.Error.empty()) return 1;
    auto started = std::chrono::steady_clock::now();
    auto update = UpdateGame(app);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s\n", writeJson(update).c_str());
    std::printf("{\"updateSeconds\":%.6f}\n", seconds);
    // Peak resident set of this program's own address space (not inherited from a parent).
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) std::printf("{\"peakResidentKiB\":%lld}\n", std::stoll(line.substr(6)));
    return update.IsFailed ? 1 : 0;
}
