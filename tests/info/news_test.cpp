/*
 * Drives the FetchDynamicInformations operation and runInformationTask against HTTP servers run by
 * the test itself. A test sets a status and a body on the fixture's server, calls the operation
 * through the operation table and compares the JSON text that comes back, while request counts
 * tell a fetched answer from a kept one. What was fetched is kept in app->informations, so a test
 * that needs a new fetch starts from a new fixture or resets that field. Tests about waiting put a
 * manual clock into app->clock before the call, so the waits are measured on that clock and not in
 * real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "base/http.hpp"
#include "content_server.hpp"
#include "info/services.hpp"
#include "support/held_answer.hpp"
#include "support/loopback_server.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"

namespace {
// A news server whose answer the test sets, and a launcher pointed at it.
struct NewsFixture {
    TempDir dir;
    std::unique_ptr<App> app = buildApp(dir / "launcher", {});
    OperationTable table = buildOperationTable(*app);
    LoopbackServer server;
    // Guards status, body and userAgent, which the server's handler and the test touch from
    // different threads. The request counter is atomic instead, so a test can read it without this
    // lock.
    std::mutex lock;
    int status = 200;
    std::string body;
    std::atomic<int> requests{0};
    std::string userAgent;

    // The handler reads status and body at each request, so a later serve() changes the next
    // answer without registering the route again. Tests with a route of their own replace the
    // configured address afterwards.
    NewsFixture() {
        server.server.Get("/news.json", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard l(lock);
            ++requests;
            userAgent = req.get_header_value("User-Agent");
            res.status = status;
            res.set_content(body, "application/json");
        });
        server.start();
        app->config.DynamicInformationURL = server.url("/news.json");
    }
    void serve(int s, std::string b) {
        std::lock_guard l(lock);
        status = s;
        body = std::move(b);
    }
    // "rejected" stands for a call that failed as an operation. It differs from "null", the text
    // of a call that succeeded but had no record to give.
    std::string fetch(const std::string& key) {
        auto result = callOperation(table, "FetchDynamicInformations", json::array({key}));
        return result ? dumpJson(result->value) : "rejected";
    }
};

const char* kZh = R"({"banner":[{"img":"z.png","link":"z"}],"announcement":[],"activities":[],"news":[{"title":"中","link":"l","time":"t"}]})";
// document followed by white space up to size bytes.
std::string padded(std::string document, size_t size) {
    // JSON allows spaces after a value, so the padding changes the size and not the meaning. A
    // size below the document's own length would cut it short.
    document.resize(size, ' ');
    return document;
}

const char* kDefault = R"({"banner":[],"announcement":[{"title":"d","link":"","time":"2023-01-01"}],"activities":[],"news":[]})";
const char* kEn = R"({"banner":[],"announcement":[],"activities":[{"title":"e","link":"","time":""}],"news":[]})";
}  // namespace

TEST(FetchDynamicInformations, DocumentsAndAnswers) {
    const std::string zhAndDefault = std::string(R"({"zh_CN":)") + kZh + R"(,"default":)" + kDefault + "}";
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string key;
        std::string want;  // "null" means: not cached, the next call asks again
    };
    // A wrong type spoils the whole document, even under a key nobody asked for: with a bad en_US
    // record, asking for zh_CN gives null although default is well formed. The two padded rows lie
    // on either side of the size limit: 16 << 20 is 16777216 bytes and is accepted, one byte more
    // gives null.
    const Case cases[] = {
        {"asked key", 200, zhAndDefault, "zh_CN", kZh},
        {"default for another key", 200, zhAndDefault, "en_US", kDefault},
        {"only default", 200, std::string(R"({"default":)") + kDefault + "}", "ja_JP", kDefault},
        {"information keys match exactly", 200, std::string(R"({"ZH_CN":)") + kZh + R"(,"default":)" + kDefault + "}", "zh_CN", kDefault},
        {"neither key nor default", 200, std::string(R"({"zh_CN":)") + kZh + "}", "en_US", "null"},
        {"status 404", 404, zhAndDefault, "zh_CN", "null"},
        {"status 204", 204, "", "zh_CN", "null"},
        {"a text where banners belong", 200, R"({"default":{"banner":"x"}})", "zh_CN", "null"},
        {"a number where a title belongs", 200, R"({"default":{"news":[{"title":5}]}})", "zh_CN", "null"},
        {"wrong type under another key", 200, std::string(R"({"default":)") + kDefault + R"(,"en_US":{"news":{}}})", "zh_CN", "null"},
        {"not an object", 200, "[1,2]", "zh_CN", "null"},
        {"not JSON", 200, "<html>", "zh_CN", "null"},
        {"cut short", 200, R"({"default":{"banner":[)", "zh_CN", "null"},
        {"trailing data after the first value", 200, std::string(R"({"default":)") + kDefault + "} trailing {", "zh_CN", kDefault},
        {"missing lists are null, record keys fold case, unknown keys ignored", 200,
         R"({"default":{"BANNER":[{"Img":"i","link":"k","extra":1}],"activities":null,"other":true}})", "zh_CN",
         R"({"banner":[{"img":"i","link":"k"}],"announcement":null,"activities":null,"news":null})"},
        {"a document of 16 MiB", 200, padded(std::string(R"({"default":)") + kDefault + "}", 16 << 20), "zh_CN", kDefault},
        {"a document one byte longer", 200, padded(std::string(R"({"default":)") + kDefault + "}", (16 << 20) + 1), "zh_CN",
         "null"},
    };
    NewsFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so the record kept by the row before must go first, or it
        // would answer this row without a request.
        f.app->informations.reset();
        f.requests = 0;
        f.serve(c.status, c.body);
        LogCapture log;
        EXPECT_EQ(f.fetch(c.key), c.want);
        // Repeats the call just to move the request counter: it stays at 1 if the first answer was
        // kept and reaches 2 if it was not.
        f.fetch(c.key);
        EXPECT_EQ(f.requests, c.want == "null" ? 2 : 1);  // a record is kept; a null answer is not
        EXPECT_TRUE(log.lines().empty());
        // Taken after both fetches, since the handler needs the same lock on the server's side: a
        // fetch made while holding it would wait for a handler that cannot proceed.
        std::lock_guard l(f.lock);
        EXPECT_EQ(f.userAgent, kUserAgent);
    }
}

TEST(FetchDynamicInformations, KeptDocumentAnswersEachKeyItsOwnRecord) {
    // Fetched once; after a change of language the new language's record, or "default", or (when
    // the document has neither) the first record obtained.
    const std::string withDefault = std::string(R"({"zh_CN":)") + kZh + R"(,"en_US":)" + kEn + R"(,"default":)" + kDefault + "}";
    const std::string withoutDefault = std::string(R"({"zh_CN":)") + kZh + R"(,"en_US":)" + kEn + "}";
    struct Case {
        const char* name;
        std::string document;
        std::vector<std::pair<std::string, std::string>> calls;  // key, answer
    } cases[] = {
        {"with default", withDefault, {{"zh_CN", kZh}, {"en_US", kEn}, {"fr_FR", kDefault}, {"zh_CN", kZh}}},
        {"without default", withoutDefault, {{"en_US", kEn}, {"ja_JP", kEn}, {"zh_CN", kZh}, {"de_DE", kEn}}},
    };
    // Without a default, the fallback is the first record and not the latest: en_US is fetched
    // first, zh_CN then gets its own record, and de_DE afterwards still gets the en_US one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewsFixture f;
        f.serve(200, c.document);
        for (const auto& [key, want] : c.calls) {
            EXPECT_EQ(f.fetch(key), want) << key;
            // From here on the server answers 500 with no body, so a right answer to the later
            // keys can come just from the kept document.
            f.serve(500, "");
        }
        EXPECT_EQ(f.requests, 1);
    }
}

TEST(FetchDynamicInformations, HeldAnswerGivesNullAfterTheStallLimit) {
    TempDir store;
    writeText(store / "news.json", std::string(R"({"default":)") + kDefault + "}");
    auto server = startContentServer(store.path);
    // The answer is held before its first byte for 60000 ms, far beyond the stall limit, so the
    // call has to end by the limit and not by the answer arriving.
    addFault(*server, Fault{.path = "/news.json", .stallAfter = 0, .stallMs = 60000});
    NewsFixture f;
    ManualClock clock;
    f.app->clock = clock.clock();
    f.app->config.DynamicInformationURL = serverUrl(*server, "/news.json");
    auto call = callAcrossTheStallLimit(clock, [&] { return f.fetch("zh_CN"); });
    EXPECT_TRUE(call.waitedForTheClock);
    EXPECT_EQ(call.answer, std::optional<std::string>("null"));
    EXPECT_EQ(f.fetch("zh_CN"), kDefault);  // nothing was kept: the next call fetches again
}

TEST(FetchDynamicInformations, UnreachableServerAnswersNull) {
    NewsFixture f;
    f.server.stop();
    EXPECT_EQ(f.fetch("zh_CN"), "null");
}

TEST(FetchDynamicInformations, ConcurrentCallsBothFetchAndOneRecordIsKept) {
    NewsFixture f;
    // The server holds each answer until both requests have arrived, so both calls find the cache
    // empty; each gets a record of its own.
    std::condition_variable bothArrived;
    std::mutex m;
    int arrived = 0;
    f.server.server.Get("/held.json", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock l(m);
        // Numbered under the lock, so the two answers carry the titles "1" and "2" and can be told
        // apart below.
        int mine = ++arrived;
        bothArrived.notify_all();
        // The ten seconds bound the wait: if the second request never comes, the handler still
        // answers and the count check fails instead of the test hanging.
        bothArrived.wait_for(l, std::chrono::seconds(10), [&] { return arrived >= 2; });
        res.set_content(R"({"default":{"news":[{"title":")" + std::to_string(mine) + R"(","link":"","time":""}]}})",
                        "application/json");
    });
    f.app->config.DynamicInformationURL = f.server.url("/held.json");
    std::string a, b;
    std::thread first([&] { a = f.fetch("zh_CN"); });
    std::thread second([&] { b = f.fetch("zh_CN"); });
    first.join();
    second.join();
    auto arrivedNow = [&] {
        std::lock_guard l(m);
        return arrived;
    };
    EXPECT_EQ(arrivedNow(), 2);
    EXPECT_NE(a, "null");
    EXPECT_NE(b, "null");
    EXPECT_NE(a, b);
    // A third request would carry the title "3" and raise the count, so equality with a or b shows
    // that this answer was kept from one of the two calls.
    auto kept = f.fetch("zh_CN");
    EXPECT_TRUE(kept == a || kept == b) << kept;
    EXPECT_EQ(arrivedNow(), 2);
}

TEST(InformationTask, RetriesEveryTenSecondsThenEmitsOnce) {
    NewsFixture f;
    RecordingShell recorder(*f.app);
    ManualClock clock;
    f.app->clock = clock.clock();
    f.app->preference.Lang = "de_DE";
    // Two failed tries, then a document with the preference language.
    std::atomic<int> tries{0};
    f.server.server.Get("/flaky.json", [&](const httplib::Request&, httplib::Response& res) {
        if (++tries < 3) {
            res.status = 404;
            return;
        }
        // The zh_CN record is served under de_DE, so the answer shows that the preference language
        // was used and not the default.
        res.set_content(std::string(R"({"de_DE":)") + kZh + R"(,"default":)" + kDefault + "}", "application/json");
    });
    f.app->config.DynamicInformationURL = f.server.url("/flaky.json");

    runInformationTask(*f.app);
    EXPECT_EQ(tries, 3);
    // Three tries have two pauses between them, 2 * 10000 ms, and there is no pause after the one
    // that succeeds.
    EXPECT_EQ(*clock.now, 20000);
    EXPECT_EQ(recorder.calls(), std::vector<std::string>{"emit fetch-dynamic-information []"});
    EXPECT_EQ(f.fetch("de_DE"), kZh);

    runInformationTask(*f.app);  // a page loaded again: the cached record, emitted again at once
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(recorder.calls().size(), 2u);
}
