/*
 * Makes a randomly named folder for a test and removes it with its contents at the end, and reads
 * and writes whole files as raw bytes.
 */
#include "support/temp_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    // A new folder with a random name: create_directory answers false for one that exists.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        // The mask keeps 24 bits, so six hex digits: 0x2a gives launcher-test-00002a, 20
        // characters in a buffer of 32.
        std::snprintf(name, sizeof name, "launcher-test-%06llx", static_cast<unsigned long long>(random() & 0xffffff));
        if (std::filesystem::create_directory(base / name)) {
            path = base / name;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Gives the owner's rights on the folder back in case a test took them away, as removal needs
    // them; errors go to ec so that the destructor does not throw.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

// A file that cannot be opened reads as empty text.
std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}
