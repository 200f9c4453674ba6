// The host's small requests (remote manifest, launcher version, news, relay) against servers that
// drip their answer: each fails at its deadline, as the page sees it, instead of holding the
// operation (and the content lock of a check) for as long as the server likes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "base/http.hpp"
#include "content/update.hpp"
#include "content_server.hpp"
#include "info/services.hpp"
#include "selfupdate/selfupdate.hpp"
#include "support/held_answer.hpp"
#include "support/temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

constexpr int64_t kDripGapMs = 3;

}  // namespace

TEST(SmallRequests, ADrippingServerMeetsTheDeadline) {
    TempDir dir;
    // Longer than any deadline lets through at a byte a second, and within every body limit.
    const std::string endless(60 << 10, ' ');
    for (const char* name : {"manifest.json", "updates/latest", "news.json"}) writeText(dir / "store" / name, endless);
    auto store = startContentServer(dir / "store");
    ASSERT_TRUE(store);
    // The relay ends with the answer's headers, so its server drips header lines (the stall limit
    // counts whole lines), the clock moving a second for each.
    const std::string line = "X-Drip: 1\r\n";
    EndlessAnswer relay("HTTP/1.1 200 OK\r\n", line, kDripGapMs);
    auto relayDrips = [&] { return relay.sent.load() / int64_t(line.size()); };

    struct Case {
        const char* operation;
        json args;
        const char* path;  // on the content server; empty: the relay's server
        uint64_t limit;    // the body limit the deadline follows
        std::function<bool(const json&)> failed;
    } cases[] = {
        {"CheckGameUpdate", json::array({false}), "/manifest.json", kMaxRemoteManifestBytes,
         [](const json& r) { return r.at("error") == "Tip_Error2"; }},
        {"CheckAppUpdate", json::array(), "/updates/latest", kMaxVersionAnswerBytes, [](const json& r) { return r == 2; }},
        {"FetchDynamicInformations", json::array({"en_US"}), "/news.json", kMaxNewsBytes,
         [](const json& r) { return r.is_null(); }},
        {"GoFetch", json::array({relay.url("/track"), "a=1"}), "", 0, [](const json& r) { return r == 500; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        const std::string path = c.path;
        if (!path.empty()) addFault(*store, Fault{.path = path, .dripMs = kDripGapMs});
        auto drips = [&] { return path.empty() ? relayDrips() : serverStats(*store).bytesSent[path]; };
        auto clock = dripClock([drips, start = drips()] { return drips() - start; });
        auto app = buildApp(dir / "launcher", {});
        app->clock = clock;
        app->config.EnableGameUpdate = true;
        app->config.EnableAppUpdate = true;
        app->config.GameUpdateURL = serverUrl(*store, "/");
        app->config.AppUpdateURL = serverUrl(*store, "/updates/");
        app->config.DynamicInformationURL = serverUrl(*store, "/news.json");
        app->preference.DataPath = (dir / "data").string();
        auto table = buildOperationTable(*app);

        auto answer = std::async(std::launch::async, [&] { return callOperation(table, c.operation, c.args); });
        const bool ended = answer.wait_for(30s) == std::future_status::ready;
        if (!ended) {
            // Ends the drips, so the request can end.
            store.reset();
            relay.stopping = true;
        }
        ASSERT_TRUE(ended) << "no answer after 30 s";
        auto result = answer.get();
        ASSERT_TRUE(result);
        EXPECT_TRUE(c.failed(result->value)) << dumpJson(result->value);
        // The deadline ended it, not the stall limit: no sooner than the deadline, and a few drips
        // after it at most.
        const int64_t deadline = answerDeadlineMs(c.limit), at = clock.nowMs();
        EXPECT_GE(at, deadline);
        EXPECT_LT(at, deadline + 15000);
    }
}
