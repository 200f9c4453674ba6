/*
 * Turns each test request into JavaScript text, runs it through the WebDriver session in wd, and
 * converts the JSON answer back to C++ values. The getters read the page once, and the wait
 * functions poll them through waitUntil until the value matches or the limit passes. wd must hold
 * a live session first, and a script the driver reports as failed surfaces as an exception from
 * wd.
 */
#include "page_window.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>

#include "base/http.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

// JSON string escaping is also valid inside JavaScript source, so a text such as a"b arrives as
// "a\"b" and cannot end the literal early.
std::string jsString(const std::string& text) { return json(text).dump(); }

std::string PageWindow::log() const { return readText(logFile); }

json PageWindow::js(const std::string& script) { return wd->execute(script); }

// The operation carries its own parentheses and arguments. Only fulfilment is passed to done, so a
// rejected promise never answers and the call ends when the driver's script time-out makes wd
// throw.
json PageWindow::call(const std::string& operation) {
    return wd->executeAsync("window.launcher.app." + operation + ".then(done)");
}

bool PageWindow::waitFor(const std::string& condition, std::chrono::milliseconds limit) {
    // Boolean() folds any truthy result, such as a found element, into a plain true that compares
    // equal here; the condition must be an expression, not a statement.
    return waitUntil([&] { return js("return Boolean(" + condition + ")") == true; }, limit);
}

void PageWindow::click(const std::string& css) {
    js("const e = document.querySelector(" + jsString(css) + "); if (e) e.click(); return null");
}

std::string PageWindow::majorText() {
    // A missing element reads as an empty text, so waiting for "" also succeeds while the button
    // is absent.
    json text = js("const e = document.querySelector('.app-game-gameUpdateState-textFiled'); return e ? e.textContent : ''");
    return text.is_string() ? text.get<std::string>() : "";
}

bool PageWindow::waitMajor(const std::string& text, std::chrono::milliseconds limit) {
    return waitUntil([&] { return majorText() == text; }, limit);
}

std::string PageWindow::topDialog() {
    // The last match in document order counts as the top dialog.
    json text = js("const all = document.querySelectorAll('.app-dialog-content');"
                   "return all.length ? all[all.length - 1].textContent : ''");
    return text.is_string() ? text.get<std::string>() : "";
}

bool PageWindow::waitDialog(const std::string& text, std::chrono::milliseconds limit) {
    return waitUntil([&] { return topDialog() == text; }, limit);
}

void PageWindow::confirmTopDialog() {
    // Unlike click(), this needs a match: with no confirm button the index is -1, the script fails
    // and the call throws.
    js("const all = document.querySelectorAll('.app-dialog-btn-confirm'); all[all.length - 1].click(); return null");
}

int64_t PageWindow::downloaded() {
    // Takes the newest progress event, so the figure is 0 until the first one arrives.
    json value = js("const e = window.__pageState.events.filter((e) => e.name === 'game-update-progress');"
                    "return e.length ? e[e.length - 1].values[0].downloaded : 0");
    return value.is_number() ? value.get<int64_t>() : 0;
}

void PageWindow::screenshot(const std::string& name) {
    auto answer = httpGet("http://127.0.0.1:" + std::to_string(wd->port) + "/session/" + wd->session + "/screenshot");
    // A failed ASSERT leaves only this function; the calling test carries on.
    ASSERT_TRUE(answer && answer->status == 200);
    std::string encoded = parseJson(answer->body).value_or(json::object()).value("value", json("")).get<std::string>();
    std::string png(encoded.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                            reinterpret_cast<const unsigned char*>(encoded.data()), static_cast<int>(encoded.size()));
    ASSERT_GT(n, 0);
    // EVP_DecodeBlock counts padding as decoded zero bytes. Eight characters ending in "==" give n
    // = 6, and removing the two padding bytes leaves the real 4.
    png.resize(static_cast<size_t>(n) - std::count(encoded.end() - 2, encoded.end(), '='));
    fs::path folder = fs::path(LAUNCHER_BINARY).parent_path() / "screenshots";
    fs::create_directories(folder);
    std::ofstream(folder / (name + ".png"), std::ios::binary) << png;
}
