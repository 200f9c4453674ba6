// Start-up benchmark: the launcher with its own page against a bare WebKitGTK window that shows
// itself when its empty page has loaded (`bare_webkit_window`), run alternately, medians of each:
//   mapped        process start to the window mapped and viewable on the X display
//   first frame   process start to the first picture of the window that is not one flat colour
//   button        process start to the page's mark "major-button-painted" (the live view's major
//                 button committed and its frame drawn; the test build prints the page's marks)
// and, in the first run, with the launcher's web processes: proportional set size once the
// background video plays, processor use over a fixed interval while it plays, and the same while
// the window is minimised (unmapped from outside, which GTK takes for iconified when no window
// manager runs; the page sees itself hidden, as while a game runs).
// Needs an X display: xvfb-run -a -s "-screen 0 1920x1080x24" build/test/bench/startup_bench [runs]
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "shell/x_display.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* kLauncherTitle = "Veldrin启动器";
const char* kBareTitle = "bare-webkit-window";
constexpr auto kCpuInterval = 10s;

// Whether the window shows more than one flat colour: twelve rows across its height are read
// (cheap enough to poll every 10 ms without slowing the program measured); more than 1 % of
// their pixels differing from the first one counts.
bool showsAPicture(Window w) {
    Display* d = xDisplay();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, w, &attributes) || attributes.width < 2 || attributes.height < 2) return false;
    long first = -1, differ = 0, total = 0;
    for (int row = 1; row <= 12; ++row) {
        XImage* image = XGetImage(d, w, 0, attributes.height * row / 13, attributes.width, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        for (int x = 0; x < attributes.width; ++x) {
            long pixel = static_cast<long>(XGetPixel(image, x, 0) & 0xffffff);
            if (first < 0) first = pixel;
            differ += pixel != first;
            ++total;
        }
        XDestroyImage(image);
    }
    return differ * 100 > total;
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

// The process and all its descendants (WebKit's web and network processes).
std::vector<int> processTree(int pid) {
    std::vector<int> pids{pid};
    for (std::size_t i = 0; i < pids.size(); ++i) {
        std::ifstream children("/proc/" + std::to_string(pids[i]) + "/task/" + std::to_string(pids[i]) + "/children");
        for (int child; children >> child;) pids.push_back(child);
    }
    return pids;
}

// Proportional set size, so that pages shared between the processes count once.
long proportionalKiB(int pid) {
    long total = 0;
    for (int p : processTree(pid)) {
        std::ifstream rollup("/proc/" + std::to_string(p) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);)
            if (line.starts_with("Pss:")) total += std::stol(line.substr(4));
    }
    return total;
}

// User and system processor time of the tree, in clock ticks.
long cpuTicks(int pid) {
    long total = 0;
    for (int p : processTree(pid)) {
        std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto end = text.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15) total += std::stol(field);
    }
    return total;
}

// Percent of one core used by the tree over the interval.
double cpuPercent(int pid, std::chrono::seconds interval) {
    long before = cpuTicks(pid);
    std::this_thread::sleep_for(interval);
    return 100.0 * static_cast<double>(cpuTicks(pid) - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
           static_cast<double>(interval.count());
}

// The wall-clock time (ms since the epoch) of the page's mark `name` in the output, or -1.
double markTime(const fs::path& output, const std::string& name) {
    std::string text = readText(output);
    std::string key = "launcher-mark " + name + " ";
    auto at = text.find(key);
    return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + key.size());
}

double epochMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Figures {
    double mapped = -1, firstFrame = -1, button = -1;
    long pssKiB = 0;
    double cpuPlaying = -1, cpuMinimised = -1;
};

// One start of a program; `full` also takes memory and processor use (first run only).
Figures measure(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                const std::string& title, bool isLauncher, bool full) {
    Figures f;
    fs::path output = cwd / "out.log";
    fs::remove(output);  // the marks of the run before must not count
    double startEpoch = epochMs();
    auto begin = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count(); };
    ChildProcess child = startProcess(program, args, cwd, output);
    Window window = 0;
    if (pollUntil([&] { return (window = viewableWindow(title)) != 0; }, 20s)) {
        f.mapped = since();
        if (pollUntil([&] { return showsAPicture(window); }, 10s)) f.firstFrame = since();
        if (isLauncher && pollUntil([&] { return markTime(output, "major-button-painted") > 0; }, 20s))
            f.button = markTime(output, "major-button-painted") - startEpoch;
        if (full) {
            if (isLauncher && !pollUntil([&] { return markTime(output, "background-video-playing") > 0; }, 20s))
                std::cerr << "the background video did not start within 20 s\n";
            std::this_thread::sleep_for(3s);
            f.pssKiB = proportionalKiB(child.pid);
            f.cpuPlaying = cpuPercent(child.pid, kCpuInterval);
            XUnmapWindow(xDisplay(), window);
            XFlush(xDisplay());
            std::this_thread::sleep_for(2s);
            f.cpuMinimised = cpuPercent(child.pid, kCpuInterval);
        }
    } else {
        std::cerr << program.filename().string() << " not shown within 20 s; its output:\n" << readText(output) << "\n";
    }
    child.kill(SIGTERM);
    if (!child.wait(10s)) child.kill(SIGKILL);
    child.wait(10s);
    pollUntil([&] { return !viewableWindow(title); }, 5s);
    std::this_thread::sleep_for(200ms);
    return f;
}

double median(std::vector<double> v) {
    std::erase_if(v, [](double x) { return x < 0; });
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = -1;
    in >> one;
    return one;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") || !xDisplay()) {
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

    double loadBefore = loadAverage();
    std::vector<Figures> bare, page;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(measure(BARE_WINDOW_BINARY, {kBareTitle}, dir.path, kBareTitle, false, i == 0));
        page.push_back(measure(launcher, {}, dir.path, kLauncherTitle, true, i == 0));
        std::cerr << "run " << i + 1 << ": bare mapped " << bare.back().mapped << " ms; launcher mapped "
                  << page.back().mapped << " ms, first frame " << page.back().firstFrame << " ms, button "
                  << page.back().button << " ms\n";
    }
    auto of = [](const std::vector<Figures>& v, double Figures::*field) {
        std::vector<double> values;
        for (const Figures& f : v) values.push_back(f.*field);
        return median(values);
    };
    double bareMapped = of(bare, &Figures::mapped);
    double mapped = of(page, &Figures::mapped), firstFrame = of(page, &Figures::firstFrame);
    double button = of(page, &Figures::button);
    std::vector<double> buttonAfterMapped;
    for (const Figures& f : page)
        if (f.button > 0 && f.mapped > 0) buttonAfterMapped.push_back(f.button - f.mapped);
    double afterMapped = median(buttonAfterMapped);

    std::printf("load average %.2f before, %.2f after\n\n", loadBefore, loadAverage());
    std::printf("| measurement (median of %d) | bare window | launcher | against the bare window | target |\n"
                "|---|---|---|---|---|\n", runs);
    std::printf("| start to window mapped | %.0f ms | %.0f ms | %.2fx | <= 1.10x |\n", bareMapped, mapped, mapped / bareMapped);
    std::printf("| start to first frame of the view | (mapped: %.0f ms) | %.0f ms | %.2fx its mapped time | <= 1.4x |\n",
                bareMapped, firstFrame, firstFrame / bareMapped);
    std::printf("| start to major button painted | | %.0f ms | %.0f ms after mapped | <= 800 ms after mapped |\n", button,
                afterMapped);
    const Figures& b = bare.front();
    const Figures& p = page.front();
    std::printf("| PSS with its processes, video playing | %.1f MiB | %.1f MiB | %.2fx | <= 1.5x |\n", b.pssKiB / 1024.0,
                p.pssKiB / 1024.0, static_cast<double>(p.pssKiB) / static_cast<double>(b.pssKiB));
    std::printf("| processor, idle with the video playing (%lld s) | %.1f %% | %.1f %% | | <= 15 %% of one core |\n",
                static_cast<long long>(kCpuInterval.count()), b.cpuPlaying, p.cpuPlaying);
    std::printf("| processor, window minimised (%lld s) | %.1f %% | %.1f %% | | <= 1 %% of one core |\n",
                static_cast<long long>(kCpuInterval.count()), b.cpuMinimised, p.cpuMinimised);
    return (bareMapped > 0 && mapped > 0 && firstFrame > 0 && button > 0) ? 0 : 1;
}
