// Stands in for the game: records how it was started, optionally waits, ends with a chosen code.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    fs::path self = fs::read_symlink("/proc/self/exe");
    fs::path folder = self.parent_path();

    nlohmann::json record;
    record["args"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) record["args"].push_back(argv[i]);
    record["cwd"] = fs::current_path().string();
    {
        std::ofstream out(folder / "record.json.part", std::ios::binary);
        out << record.dump();
    }
    fs::rename(folder / "record.json.part", folder / "record.json");

    // A test removes the hold file to let the game end; a minute at most.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (fs::exists(folder / "hold") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    int code = 0;
    std::ifstream codeFile(folder / "exit_code");
    codeFile >> code;
    return code;
}
