// The first frame of the real window: the launcher started as a player starts it (no driver),
// its window read from the X display as soon as it is mapped.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "page_driver.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
// Xlib's macros (None, Status, ...) last, after every header that has such names.
#include "x_display.hpp"
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Frame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
};

Frame grab(Window w) {
    Frame f;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(xDisplay(), w, &attributes)) return f;
    XImage* image = XGetImage(xDisplay(), w, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return f;
    f.width = attributes.width;
    f.height = attributes.height;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) f.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    XDestroyImage(image);
    return f;
}

// Share of the pixels that are not of the frame's most common colour.
double varied(const Frame& f) {
    std::map<uint32_t, size_t> counts;
    for (uint32_t p : f.pixels) ++counts[p];
    size_t most = 0;
    for (const auto& [colour, n] : counts) most = std::max(most, n);
    return f.pixels.empty() ? 0.0 : 1.0 - static_cast<double>(most) / static_cast<double>(f.pixels.size());
}

double differing(const Frame& a, const Frame& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1.0;
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
    return static_cast<double>(n) / static_cast<double>(a.pixels.size());
}

void savePpm(const Frame& f, const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << f.width << " " << f.height << "\n255\n";
    for (uint32_t p : f.pixels) out << static_cast<char>(p >> 16) << static_cast<char>(p >> 8) << static_cast<char>(p);
}

// A launcher copy started directly with the preference `lang`; its window's first frame.
Frame firstFrame(const std::string& lang) {
    TempDir dir;
    fs::copy_file(LAUNCHER_BINARY, dir / "launcher");
    writeText(dir / "debug.json",
              R"({"enableAppUpdate":false,"gameUpdateURL":"http://127.0.0.1:9/","dynamicInformationURL":"http://127.0.0.1:9/n"})");
    writeText(dir / "preference.json", R"({"lang":")" + lang + R"("})");
    // The single-instance guard and the web view's profile in the copy's own folder.
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) setenv(name, dir.path.c_str(), 1);
    ChildProcess child = startProcess(dir / "launcher", {}, dir.path, dir / "out.log");
    Window w = 0;
    auto end = std::chrono::steady_clock::now() + 30s;
    while (!(w = viewableWindow("Veldrin启动器")) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    // The window is mapped before the web view has drawn into it (as for any web view): its
    // first frame is the first picture after mapping that is not the window's empty background.
    Frame f;
    while (w && std::chrono::steady_clock::now() < end && varied(f = grab(w)) == 0.0) std::this_thread::sleep_for(2ms);
    EXPECT_NE(w, 0u) << "not shown; its output:\n" << readText(dir / "out.log");
    child.kill(SIGTERM);
    if (!child.wait(10s)) child.kill(SIGKILL);
    child.wait(10s);
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(name);
    return f;
}

}  // namespace

// The window's first frame is the launcher's own view, never an empty window: the first picture
// the window shows after it is mapped is the whole view (far from one flat colour, pictures
// included), in the preference's language from that first frame on (the two languages' frames
// differ: title art, texts).
TEST(PageFirstFrame, ShowsTheViewInThePreferenceLanguage) {
    ASSERT_NE(xDisplay(), nullptr);
    std::map<std::string, Frame> frames;
    for (const std::string lang : {"zh_CN", "en_US"}) {
        Frame f = firstFrame(lang);
        ASSERT_EQ(f.width, 1300) << lang;
        ASSERT_EQ(f.height, 778) << lang;
        savePpm(f, screenshotFolder() / ("first-frame-" + lang + ".ppm"));
        EXPECT_GT(varied(f), 0.2) << lang << ": the first frame is (nearly) one flat colour";
        frames[lang] = std::move(f);
    }
    EXPECT_GT(differing(frames["zh_CN"], frames["en_US"]), 0.01) << "the first frames of the two languages are alike";
}
