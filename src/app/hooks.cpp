#include "app/hooks.hpp"

#include <httplib.h>

#include <cstdlib>
#include <thread>

#include "base/http.hpp"
#include "base/log.hpp"
#include "info/services.hpp"
#include "platform/network.hpp"
#include "platform/platform.hpp"

namespace {
std::atomic<bool> listenerStarted{false};
}

void startup(App& app, std::shared_ptr<const ShellContext> ctx) { setShellContext(app, std::move(ctx)); }

void domready(App& app) {
    std::thread([&app] { runInformationTask(app); }).detach();
    if (!listenerStarted.exchange(true)) {
        std::thread([&app] { runShowWindowListener(app, kShowWindowPort); }).detach();
    }
}

void shutdown(App& app) { savePreference(app); }

void WindowShow(App& app) {
    if (!app.runState.AppHide.load()) return;
    if (auto ctx = shell(app); ctx && ctx->show) ctx->show();
}

bool runShowWindowListener(App& app, int port) {
    httplib::Server server;
    // Every request is handled alike, whatever its method, path or body: answered before routing
    // (so before any body is read), and requests the server cannot parse (methods it does not know)
    // through the error handler.
    auto handler = [&app](const httplib::Request&, httplib::Response& res) {
        WindowShow(app);
        res.status = 200;
        return httplib::Server::HandlerResponse::Handled;
    };
    server.set_pre_routing_handler(handler);
    server.set_error_handler(httplib::Server::HandlerWithResponse(handler));
    // One request per connection: an unread body is never taken for the next request.
    server.set_keep_alive_max_count(1);
    // No port sharing with another process: a port that is taken means no listener.
    server.set_socket_options([](socket_t sock) { platform::setExclusiveListenerOptions(sock); });
    if (!server.bind_to_port("127.0.0.1", port)) return false;
    return server.listen_after_bind();
}

Result<long> askRunningCopyToShow(int port, const Clock& clock) {
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    request.userAgent = false;
    request.clock = clock;
    // The status is all the running copy has to say; whatever may follow is never read.
    request.statusOnly = true;
    auto answer = httpRequest(request);
    if (!answer) return fail(answer.error());
    return answer->status;
}

void execCheck() {
    logLine("check app running");
    if (platform::acquireSingleInstance(kSingleInstanceName)) return;
    logLine("process has been running, exit code 5");
    (void)askRunningCopyToShow(kShowWindowPort);
    std::exit(5);
}
