/*
 * Starts a driver process on a free loopback port, opens one session on it and sends every later
 * request over HTTP to that port and session id. Scripts go through command(), which throws on any
 * failure, while input actions and the session's end build their own requests so that they can
 * report or ignore one. An empty session string means that nothing is open. Destruction ends the
 * session first, and the driver member's own destructor then kills the process.
 */
#include "webdriver.hpp"

#include <cstdio>
#include <stdexcept>

#include "base/http.hpp"

WebDriver::WebDriver(const std::filesystem::path& binary, const std::vector<std::string>& args,
                     const std::filesystem::path& logFile) {
    port = freeLoopbackPort();
    driver = startProcess("/usr/bin/WebKitWebDriver", {"--port=" + std::to_string(port), "--host=127.0.0.1"},
                          binary.parent_path(), logFile);
    // The process exists before it listens, so /status is polled until it answers; a session
    // request sent earlier could be refused.
    bool up = waitUntil(
        [&] {
            auto r = httpGet("http://127.0.0.1:" + std::to_string(port) + "/status");
            return r && r->status == 200;
        },
        std::chrono::seconds(10));
    // When the constructor throws, ~WebDriver does not run, but the already built driver member is
    // destroyed and takes the process with it.
    if (!up) throw std::runtime_error("WebKitWebDriver did not start");
    json options = {{"binary", binary.string()}, {"args", args}};
    json match = {{"browserName", "launcher"}, {"webkitgtk:browserOptions", options}};
    json caps = {{"capabilities", {{"alwaysMatch", match}}}};
    json answer = command("POST", "/session", caps);
    session = answer["value"]["sessionId"].get<std::string>();
}

WebDriver::~WebDriver() {
    // The driver may already be gone, and an exception leaving a destructor would terminate the
    // test program.
    try {
        close();
    } catch (...) {
    }
}

json WebDriver::command(const std::string& method, const std::string& path, const json& body) {
    HttpRequest request;
    request.method = method;
    request.url = "http://127.0.0.1:" + std::to_string(port) + path;
    // A script may wait up to the driver's script time-out (30 s) before its answer's first byte.
    request.stallLimitMs = 120000;
    if (method == "POST") {
        request.body = body.dump();
        request.headers = {"Content-Type: application/json"};
    }
    auto response = httpRequest(request);
    if (!response) throw std::runtime_error("webdriver: " + response.error());
    // Parsing comes before the status check, so a body that is not JSON is reported as unreadable
    // whatever its status.
    auto parsed = parseJson(response->body);
    if (!parsed) throw std::runtime_error("webdriver: unreadable answer " + response->body);
    if (response->status != 200) throw std::runtime_error("webdriver " + path + ": " + response->body);
    return *parsed;
}

json WebDriver::execute(const std::string& script) {
    // The protocol requires args to be a list even when empty, hence json::array(); the script's
    // return value sits under "value".
    return command("POST", "/session/" + session + "/execute/sync", {{"script", script}, {"args", json::array()}})["value"];
}

json WebDriver::executeAsync(const std::string& script) {
    // WebDriver appends its callback after the supplied arguments, so taking the last one stays
    // right if args ever stops being empty.
    std::string wrapped = "const done = arguments[arguments.length - 1];\n" + script;
    return command("POST", "/session/" + session + "/execute/async", {{"script", wrapped}, {"args", json::array()}})["value"];
}

bool WebDriver::actions(const json& inputSources) {
    HttpRequest request;
    request.method = "POST";
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/session/" + session + "/actions";
    request.body = json{{"actions", inputSources}}.dump();
    request.headers = {"Content-Type: application/json"};
    auto answer = httpRequest(request);
    if (answer && answer->status == 200) return true;
    // A refusal is printed and returned as false, so a caller can go on; perform() turns it into
    // an exception.
    std::fprintf(stderr, "webdriver actions: %s\n", answer ? answer->body.c_str() : answer.error().c_str());
    return false;
}

void WebDriver::perform(const json& inputs) {
    // at() throws if the "actions" key is missing. The release below is sent only after the input
    // was accepted.
    if (!actions(inputs.at("actions"))) throw std::runtime_error("webdriver: actions refused");
    HttpRequest request;
    request.method = "DELETE";
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/session/" + session + "/actions";
    (void)httpRequest(request);
}

void WebDriver::close() {
    if (session.empty()) return;
    // The id is taken out before the request, so a second close(), including the destructor's,
    // does nothing even if this one fails. A moved-from string has no guaranteed content, hence
    // the explicit clear().
    std::string id = std::move(session);
    session.clear();
    HttpRequest request;
    request.method = "DELETE";
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/session/" + id;
    (void)httpRequest(request);
}
