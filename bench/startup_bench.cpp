// Start-up benchmark: process start to window shown (mapped and viewable on the X display) for
//   bare     a bare WebKitGTK window that shows itself when its empty page has loaded
//   empty    the launcher with an empty page root whose page shows the window on its load event
//   launcher the launcher with its own page
// run alternately, medians of each; then the memory of the launcher with its processes.
// Needs an X display: xvfb-run -a -s "-screen 0 1920x1080x24" build/test/bench/startup_bench [runs]
#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* kLauncherTitle = "Veldrin启动器";
const char* kBareTitle = "bare-webkit-window";

// One connection to the display for the whole run: a window is found by its UTF-8 title.
// Windows come and go while the tree is walked: errors about vanished windows are ignored.
Display* display() {
    static Display* d = [] {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        return XOpenDisplay(nullptr);
    }();
    return d;
}

bool viewableUnder(Display* d, Window w, Atom name, Atom utf8, const std::string& title) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
        bool same = std::string(reinterpret_cast<char*>(data), count) == title;
        XFree(data);
        XWindowAttributes attributes;
        if (same && XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable) return true;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
    bool found = false;
    for (unsigned int i = 0; i < n && !found; ++i) found = viewableUnder(d, children[i], name, utf8, title);
    if (children) XFree(children);
    return found;
}

bool viewable(const std::string& title) {
    Display* d = display();
    Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    return viewableUnder(d, DefaultRootWindow(d), name, utf8, title);
}

// Every 10 ms: the tests' waitUntil polls every 50 ms, too coarse for a figure of about a second.
bool pollUntil(const std::function<bool()>& check, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (check()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return check();
}

// Proportional set size, so that pages shared between the processes count once.
long residentKiB(int pid) {
    std::vector<int> pids{pid};
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (int child; children >> child;) pids.push_back(child);
    long total = 0;
    for (int p : pids) {
        std::ifstream rollup("/proc/" + std::to_string(p) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);)
            if (line.starts_with("Pss:")) total += std::stol(line.substr(4));
    }
    return total;
}

// Milliseconds from start to shown, or -1; `memory` (when given) gets the resident KiB 3 s later.
double startToShown(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                    const std::string& title, long* memory) {
    auto begin = std::chrono::steady_clock::now();
    ChildProcess child = startProcess(program, args, cwd, cwd / "out.log");
    bool shown = pollUntil([&] { return viewable(title); }, 20s);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    if (shown && memory) {
        std::this_thread::sleep_for(3s);
        *memory = residentKiB(child.pid);
    }
    child.kill(SIGTERM);
    if (!child.wait(10s)) child.kill(SIGKILL);
    child.wait(10s);
    pollUntil([&] { return !viewable(title); }, 5s);
    std::this_thread::sleep_for(200ms);
    if (!shown) std::cerr << program.filename().string() << " not shown within 20 s; its output:\n" << readText(cwd / "out.log") << "\n";
    return shown ? ms : -1.0;
}

double median(std::vector<double> v) {
    std::erase(v, -1.0);
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") || !display()) {
        std::cerr << "startup_bench needs an X display (run it under xvfb-run)\n";
        return 2;
    }
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    TempDir dir;
    fs::path launcher = dir / "launcher";
    fs::copy_file(LAUNCHER_BINARY, launcher);
    // Nothing to reach: no launcher update, content and news addresses that answer nothing.
    writeText(dir / "debug.json",
              R"({"enableAppUpdate":false,"gameUpdateURL":"http://127.0.0.1:9/","dynamicInformationURL":"http://127.0.0.1:9/n"})");
    writeText(dir / "empty" / "index.html",
              "<!DOCTYPE html><html><body><script>addEventListener('load', () => window.launcher.window.show())"
              "</script></body></html>");

    std::vector<double> bare, empty, page;
    long memory = 0, bareMemory = 0, emptyMemory = 0;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(startToShown(BARE_WINDOW_BINARY, {kBareTitle}, dir.path, kBareTitle, i == 0 ? &bareMemory : nullptr));
        empty.push_back(startToShown(launcher, {"--page-root=" + (dir / "empty").string()}, dir.path, kLauncherTitle, i == 0 ? &emptyMemory : nullptr));
        page.push_back(startToShown(launcher, {}, dir.path, kLauncherTitle, i == 0 ? &memory : nullptr));
        std::cerr << "run " << i + 1 << ": bare " << bare.back() << " ms, empty " << empty.back() << " ms, launcher "
                  << page.back() << " ms\n";
    }
    double b = median(bare), e = median(empty), p = median(page);
    std::printf("| start to window shown (median of %d) | ms | against the bare window |\n|---|---|---|\n", runs);
    std::printf("| bare WebKitGTK window, empty page | %.0f | 1.00x |\n", b);
    std::printf("| launcher, empty page | %.0f | %.2fx |\n", e, e / b);
    std::printf("| launcher, its page | %.0f | %.2fx (%.2fx the launcher with an empty page) |\n", p, p / b, p / e);
    std::printf("\nmemory with its processes 3 s after shown (proportional set size): bare window %.1f MiB, launcher "
                "with an empty page %.1f MiB, launcher with its page %.1f MiB\n",
                bareMemory / 1024.0, emptyMemory / 1024.0, memory / 1024.0);
    return (b > 0 && e > 0 && p > 0) ? 0 : 1;
}
