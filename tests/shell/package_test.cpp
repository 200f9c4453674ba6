// The Debian package as a player gets it: linted, its desktop entry and metainfo validated, its
// files unpacked into a temporary root, and its launcher started from there under Xvfb with its
// folder read-only, as an installed package's is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <regex>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "x_display.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// The one file in folder whose name matches pattern; empty when there is not exactly one.
fs::path onlyFile(const fs::path& folder, const std::string& pattern) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (std::regex_match(e.path().filename().string(), std::regex(pattern))) found.push_back(e.path());
    return found.size() == 1 ? found[0] : fs::path();
}

struct Run {
    int code;
    std::string output;
};

// Runs a program to its end (at most two minutes), its output in a file of scratch.
Run run(const fs::path& program, const std::vector<std::string>& args, const TempDir& scratch) {
    static int runs = 0;
    auto output = scratch / ("run-" + std::to_string(++runs) + ".log");
    ChildProcess child = startProcess(program, args, scratch.path, output);
    auto code = child.wait(120s);
    return Run{code.value_or(-1000), readText(output)};
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

TEST(Package, LintsInstallsAndRunsFromAReadOnlyFolder) {
    const fs::path packages = LAUNCHER_PACKAGE_DIR;
    const fs::path deb = onlyFile(packages, R"(veldrin_[0-9.]+_[a-z0-9]+\.deb)");
    const fs::path archive = onlyFile(packages, R"(veldrin-[0-9.]+-linux-.*\.tar\.gz)");
    ASSERT_FALSE(deb.empty() || archive.empty()) << "no package in " << packages << ": run `make package`";
    TempDir scratch;

    auto lint = run("/usr/bin/lintian", {"--fail-on", "error", "--tag-display-limit", "0", deb.string()}, scratch);
    EXPECT_EQ(lint.code, 0) << lint.output;

    const fs::path root = scratch / "root";
    auto unpacked = run("/usr/bin/dpkg-deb", {"-x", deb.string(), root.string()}, scratch);
    ASSERT_EQ(unpacked.code, 0) << unpacked.output;
    const fs::path share = root / "usr/share";
    auto desktop = run("/usr/bin/desktop-file-validate", {(share / "applications/com.example.Veldrin.desktop").string()}, scratch);
    EXPECT_EQ(desktop.code, 0) << desktop.output;
    auto metainfo = run("/usr/bin/appstreamcli",
                        {"validate", "--no-net", (share / "metainfo/com.example.Veldrin.metainfo.xml").string()}, scratch);
    EXPECT_EQ(metainfo.code, 0) << metainfo.output;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        auto px = std::to_string(size);
        EXPECT_TRUE(fs::is_regular_file(share / "icons/hicolor" / (px + "x" + px) / "apps/com.example.Veldrin.png")) << px;
    }
    EXPECT_TRUE(fs::is_regular_file(share / "doc/veldrin/copyright"));
    const fs::path installed = root / "usr/lib/veldrin";
    ASSERT_EQ(fs::read_symlink(root / "usr/games/veldrin"), "../lib/veldrin/veldrin");

    // The portable archive: the launcher and its copyright in one folder.
    auto listing = run("/usr/bin/tar", {"-tzf", archive.string()}, scratch);
    EXPECT_TRUE(std::regex_search(listing.output, std::regex(R"((^|\n)veldrin-[^/]+/veldrin\n)"))) << listing.output;

    // A player's session: its own folders, no session bus, this test's single-instance guard.
    const fs::path home = scratch / "home", config = scratch / "config", state = scratch / "state",
                   data = scratch / "data", runtime = scratch / "runtime", cwd = scratch / "cwd";
    for (const auto& folder : {home, runtime, cwd}) fs::create_directories(folder);
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

    // The install folder read-only to the launcher: for root (who writes anywhere the modes forbid)
    // a read-only mount of it in a mount namespace of the launcher's own; for others its modes.
    const fs::path launcher = root / "usr/games/veldrin";
    const fs::path log = scratch / "launcher.log";
    ChildProcess child;
    if (::geteuid() == 0) {
        child = startProcess("/usr/bin/unshare",
                             {"--mount", "/bin/sh", "-c", R"(mount --bind -o ro "$0" "$0" && exec "$1")",
                              installed.string(), launcher.string()},
                             cwd, log);
    } else {
        fs::permissions(installed, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        child = startProcess(launcher, {}, cwd, log);
    }
    const std::string selfUpdateOff = "self-update off: the launcher folder is not writable";
    bool shown = waitUntil([&] { return viewableWindow("Veldrin启动器") != 0 || !child.running(); }, 60s);
    EXPECT_TRUE(shown && child.running()) << readText(log);
    EXPECT_TRUE(waitUntil([&] { return readText(log).find(selfUpdateOff) != std::string::npos; }, 30s)) << readText(log);
    // Closed as the session closes it; the shutdown hook writes the preferences.
    child.kill(SIGTERM);
    EXPECT_EQ(child.wait(30s), 0) << readText(log);
    if (::geteuid() != 0) fs::permissions(installed, fs::perms::owner_write, fs::perm_options::add);

    const std::string output = readText(log);
    EXPECT_NE(output.find("launcher folder not writable: " + installed.string()), std::string::npos) << output;
    // The launcher check answered "off" before it asked the update server anything.
    EXPECT_EQ(output.find("查看解析的Url"), std::string::npos) << output;
    EXPECT_EQ(output.find("ready to download latest app"), std::string::npos) << output;
    const std::string preferences = readText(config / "veldrin/preference.json");
    EXPECT_NE(preferences.find(R"("dataPath":")" + (data / "veldrin/data").string() + "\""), std::string::npos)
        << preferences;
    EXPECT_TRUE(fs::is_directory(data / "veldrin/data"));
    // Nothing beside the executable or in the working folder.
    EXPECT_EQ(entries(installed), std::vector<std::string>{"veldrin"});
    EXPECT_TRUE(entries(cwd).empty());
}
