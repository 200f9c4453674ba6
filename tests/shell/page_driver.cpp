#include "page_driver.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "base/http.hpp"
#include "support/child_process.hpp"
#include "x_display.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string jsString(const std::string& text) { return json(text).dump(); }

bool launcherWindowViewable() { return (viewableWindow("Veldrin启动器") != 0); }

fs::path screenshotFolder() { return fs::path(LAUNCHER_BINARY).parent_path() / "screenshots"; }

PageWindow::PageWindow() {
    fs::copy_file(LAUNCHER_BINARY, exe);
    // The single-instance guard of this copy lives in its own folder: a launcher that another test
    // program on the machine runs at the same time does not count as a copy already running.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) savedRuntime = runtime;
    setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
}

PageWindow::~PageWindow() {
    wd.reset();
    if (savedRuntime)
        setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    // A failed test must not leave its launcher holding the single-instance guard.
    std::string kill = "pkill -KILL -f '^" + exe.string() + "( |$)' 2>/dev/null";
    if (std::system(kill.c_str()) == 0) std::this_thread::sleep_for(300ms);
}

void PageWindow::start(const json& config, const std::vector<std::string>& args) {
    serveStore();
    json debug = {{"enableAppUpdate", false},
                  {"gameUpdateURL", serverUrl(*server, "/")},
                  {"dynamicInformationURL", serverUrl(*server, "/no-news.json")}};
    debug.update(config);
    writeText(dir / "debug.json", debug.dump());
    std::vector<std::string> all{"--automation"};
    all.insert(all.end(), args.begin(), args.end());
    wd = std::make_unique<WebDriver>(exe, all, dir / "out.log");
    // The document shows its first view before the page's bundle runs; the tests act on the live
    // view, which marks itself once it is on screen.
    if (!waitFor("performance.getEntriesByName('major-button-painted').length > 0", 30s))
        ADD_FAILURE() << "the live view did not mount; the launcher's output:\n" << log();
}

std::string PageWindow::serveStore() {
    if (!server) {
        fs::create_directories(store);
        server = startContentServer(store);
    }
    return serverUrl(*server, "/");
}

std::string PageWindow::log() const { return readText(dir / "out.log"); }

json PageWindow::js(const std::string& script) { return wd->execute(script); }

json PageWindow::call(const std::string& operation) {
    return wd->executeAsync("window.launcher.app." + operation + ".then(done)");
}

bool PageWindow::waitFor(const std::string& condition, std::chrono::milliseconds limit) {
    return waitUntil([&] { return js("return Boolean(" + condition + ")") == true; }, limit);
}

void PageWindow::click(const std::string& css) {
    js("const e = document.querySelector(" + jsString(css) + "); if (e) e.click(); return null");
}

namespace {
// The pointer actions that move to (x, y) of the view, and then press and release the left
// button when `press`.
json pointerActions(int x, int y, bool press) {
    json steps = json::array({{{"type", "pointerMove"}, {"duration", 0}, {"origin", "viewport"}, {"x", x}, {"y", y}}});
    if (press) {
        steps.push_back({{"type", "pointerDown"}, {"button", 0}});
        steps.push_back({{"type", "pointerUp"}, {"button", 0}});
    }
    return {{"actions", json::array({{{"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}},
                                       {"actions", steps}}})}};
}

// The middle of the element an expression answers, in view coordinates; null when there is none.
const char* kMiddle = "const r = e.getBoundingClientRect();"
                      "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];";
}  // namespace

bool PageWindow::pointerClick(const std::string& css) {
    return pointerClickOn("document.querySelector(" + jsString(css) + ")");
}

bool PageWindow::pointerClickOn(const std::string& expression) {
    json middle = js("const e = " + expression + "; if (!e) return null; " + kMiddle);
    if (!middle.is_array()) return false;
    try {
        wd->perform(pointerActions(middle[0].get<int>(), middle[1].get<int>(), true));
    } catch (const std::exception& error) {
        json view = js("return [innerWidth, innerHeight, document.body.style.zoom, document.visibilityState]");
        throw std::runtime_error(std::string(error.what()) + " at " + middle.dump() + ", view " + view.dump());
    }
    return true;
}

bool PageWindow::pointerHover(const std::string& css) {
    json middle = js("const e = document.querySelector(" + jsString(css) + "); if (!e) return null; " + kMiddle);
    if (!middle.is_array()) return false;
    wd->perform(pointerActions(middle[0].get<int>(), middle[1].get<int>(), false));
    return true;
}

std::string PageWindow::text(const std::string& css) {
    json value = js("const e = document.querySelector(" + jsString(css) + "); return e ? e.textContent : ''");
    return value.is_string() ? value.get<std::string>() : "";
}

std::string PageWindow::majorText() { return text(".app-game-gameUpdateState-textFiled"); }

bool PageWindow::waitMajor(const std::string& wanted, std::chrono::milliseconds limit) {
    return waitUntil([&] { return majorText() == wanted; }, limit);
}

std::string PageWindow::topDialog() {
    json value = js("const all = document.querySelectorAll('.app-dialog-content');"
                    "return all.length ? all[all.length - 1].textContent : ''");
    return value.is_string() ? value.get<std::string>() : "";
}

bool PageWindow::waitDialog(const std::string& wanted, std::chrono::milliseconds limit) {
    return waitUntil([&] { return topDialog() == wanted; }, limit);
}

void PageWindow::pressTopDialog(const std::string& which) {
    js("const all = document.querySelectorAll('.app-dialog-btn-" + which + "');"
       "if (all.length) all[all.length - 1].click(); return null");
}

void PageWindow::screenshot(const std::string& name) {
    auto answer = httpGet("http://127.0.0.1:" + std::to_string(wd->port) + "/session/" + wd->session + "/screenshot");
    ASSERT_TRUE(answer && answer->status == 200);
    std::string encoded = parseJson(answer->body).value_or(json::object()).value("value", json("")).get<std::string>();
    ASSERT_FALSE(encoded.empty());
    std::string png(encoded.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                            reinterpret_cast<const unsigned char*>(encoded.data()), static_cast<int>(encoded.size()));
    ASSERT_GT(n, 0);
    png.resize(static_cast<size_t>(n) - std::count(encoded.end() - 2, encoded.end(), '='));
    fs::create_directories(screenshotFolder());
    std::ofstream(screenshotFolder() / (name + ".png"), std::ios::binary) << png;
}
