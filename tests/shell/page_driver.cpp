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

// The place of the element an expression answers: [middle x, middle y, covered] in view
// coordinates, covered when something else is drawn on top of its middle; null when there is none.
std::string placeScript(const std::string& expression) {
    return "const e = " + expression + "; if (!e) return null;"
           "const r = e.getBoundingClientRect();"
           "const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);"
           "const hit = document.elementFromPoint(x, y);"
           "return [x, y, !(hit && (hit === e || e.contains(hit) || hit.contains(e)))];";
}
}  // namespace

// The place of the element once it has stopped moving (the same in two looks 100 ms apart: an
// opening animation can take seconds when frames are slow under Xvfb on a busy machine) and shows
// at its middle, as a player waits for a closing drawer or fading mask to be gone; after 10 s the
// place as it is.
static json restingPlace(PageWindow& w, const std::string& expression) {
    json last = w.js(placeScript(expression));
    auto until = std::chrono::steady_clock::now() + 10s;
    while (last.is_array() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(100ms);
        json now = w.js(placeScript(expression));
        if (!now.is_array() || (now[0] == last[0] && now[1] == last[1] && now[2] == false)) return now;
        last = now;
    }
    return last;
}

void PageWindow::click(const std::string& css) {
    if (!pointerClick(css)) ADD_FAILURE() << "nothing to click at " << css;
}

bool PageWindow::pointerClick(const std::string& css) {
    return pointerClickOn("document.querySelector(" + jsString(css) + ")");
}

bool PageWindow::pointerClickOn(const std::string& expression) {
    json place = restingPlace(*this, expression);
    if (!place.is_array()) return false;
    if (place[2] == true) std::fprintf(stderr, "click at %s: something else is on top of %s\n", place.dump().c_str(), expression.c_str());
    try {
        wd->perform(pointerActions(place[0].get<int>(), place[1].get<int>(), true));
    } catch (const std::exception& error) {
        json view = js("return [innerWidth, innerHeight, document.body.style.zoom, document.visibilityState]");
        throw std::runtime_error(std::string(error.what()) + " at " + place.dump() + ", view " + view.dump());
    }
    return true;
}

bool PageWindow::pointerHover(const std::string& css) {
    json place = restingPlace(*this, "document.querySelector(" + jsString(css) + ")");
    if (!place.is_array()) return false;
    wd->perform(pointerActions(place[0].get<int>(), place[1].get<int>(), false));
    return true;
}

namespace {
json keyActions(const json& steps) {
    return {{"actions", json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}})}};
}
}  // namespace

void PageWindow::pressKeys(const std::vector<std::string>& keys) {
    json steps = json::array();
    for (const auto& key : keys) {
        steps.push_back({{"type", "keyDown"}, {"value", key}});
        steps.push_back({{"type", "keyUp"}, {"value", key}});
    }
    wd->perform(keyActions(steps));
}

void PageWindow::typeInto(const std::string& css, const std::string& text) {
    click(css);
    // Control+A selects what the field holds, so the typed text replaces it.
    json steps = json::array({{{"type", "keyDown"}, {"value", kControl}},
                              {{"type", "keyDown"}, {"value", "a"}},
                              {{"type", "keyUp"}, {"value", "a"}},
                              {{"type", "keyUp"}, {"value", kControl}}});
    wd->perform(keyActions(steps));
    std::vector<std::string> keys;
    for (char c : text) keys.emplace_back(1, c);
    keys.push_back(kTab);
    pressKeys(keys);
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
    if (!pointerClickOn("[...document.querySelectorAll('.app-dialog-btn-" + which + "')].at(-1)"))
        ADD_FAILURE() << "no dialog with a " << which << " button";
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
