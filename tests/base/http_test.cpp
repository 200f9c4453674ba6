/*
 * Runs the HTTP client against servers on the loopback interface and checks what it returns,
 * refuses and gives up on. The tests cover status and body handling, escaping, allowed protocols,
 * size limits, proxy choice and stalled connections. Stall tests mostly use a manual clock, so a
 * limit of ten seconds passes without the wait; one test uses real time to show that a slow but
 * moving answer survives.
 */
#include "base/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "content_server.hpp"
#include "platform/process.hpp"
#include "support/child_process.hpp"
#include "support/held_answer.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace {
// The handlers run on the server's side and note what they received; a test reads these fields
// only after its request has returned. Routes are registered before start, so no request can find
// them missing.
struct Server : LoopbackServer {
    std::string lastUserAgent, lastBody, lastContentType;
    Server() {
        server.Get("/ok", [this](const httplib::Request& req, httplib::Response& res) {
            lastUserAgent = req.get_header_value("User-Agent");
            res.set_content("hello", "text/plain");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
        server.Post("/post", [this](const httplib::Request& req, httplib::Response& res) {
            lastBody = req.body;
            lastContentType = req.get_header_value("Content-Type");
            res.status = 204;
        });
        start();
    }
};
}  // namespace

TEST(Http, GetPostAndStatus) {
    Server s;
    auto ok = httpGet(s.url("/ok"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "hello");
    EXPECT_EQ(s.lastUserAgent, kUserAgent);
    // A 404 is still an answer: the request succeeds and the caller has to look at the status.
    auto missing = httpGet(s.url("/missing"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    auto posted = httpRequest({"POST", s.url("/post"), R"({"a":1})", {"Content-Type: application/json"}, true});
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 204);
    EXPECT_EQ(s.lastBody, R"({"a":1})");
    EXPECT_EQ(s.lastContentType, "application/json");
}

TEST(Http, UnreachablePortIsAFailure) {
    int port;
    {
        // The server exists only for this block. Its port was in use a moment ago and has no
        // listener afterwards, so the connection is refused.
        Server s;
        port = s.port;
    }
    auto r = httpGet("http://127.0.0.1:" + std::to_string(port) + "/ok");
    EXPECT_FALSE(r);
}

TEST(Http, GetToFileKeepsOnly200) {
    Server s;
    TempDir dir;
    // A failed request has no status, so value_or(0) turns it into a number that matches none of
    // the expected ones.
    EXPECT_EQ(httpGetToFile(s.url("/ok"), dir / "a").value_or(0), 200);
    EXPECT_EQ(readText(dir / "a"), "hello");
    // Another status is reported but leaves no file behind, whereas an empty 200 answer still
    // creates one. A target folder that does not exist is a failure, not a status.
    EXPECT_EQ(httpGetToFile(s.url("/missing"), dir / "b").value_or(0), 404);
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));
    EXPECT_EQ(httpGetToFile(s.url("/empty"), dir / "c").value_or(0), 200);
    EXPECT_TRUE(std::filesystem::exists(dir / "c"));
    EXPECT_FALSE(httpGetToFile(s.url("/ok"), dir / "no-such-folder" / "d"));
}

// Query escaping writes a space as + and therefore a real plus as %2B; a slash is escaped too,
// unlike in pathEscape.
TEST(Http, QueryEscape) {
    EXPECT_EQ(queryEscape("2026-12-15 04:05:06.123 +0000 UTC m=+0.5"), "2026-12-15+04%3A05%3A06.123+%2B0000+UTC+m%3D%2B0.5");
    EXPECT_EQ(queryEscape("a/b?c&d"), "a%2Fb%3Fc%26d");
}

TEST(Http, PathEscapeKeepsOnlyUnreservedAndSlash) {
    EXPECT_EQ(pathEscape("a/b c#d?e%f+g"), "a/b%20c%23d%3Fe%25f%2Bg");
    // Input is taken as literal text, so a percent sign is escaped again and %20 becomes %2520.
    // Text that is already escaped must not be passed in.
    EXPECT_EQ(pathEscape("lit%20eral"), "lit%2520eral");
    // Escaping works byte by byte: the two UTF-8 bytes of one letter become %C3%BC.
    EXPECT_EQ(pathEscape("\xc3\xbc\\;=&@"), "%C3%BC%5C%3B%3D%26%40");
    EXPECT_EQ(pathEscape("AZaz09-._~/"), "AZaz09-._~/");
}

TEST(Http, OnlyHttpAndHttpsEvenAfterRedirects) {
    LoopbackServer s;
    // Nothing listens on this port, so if an ftp address were tried after all, the error would be
    // about the connection and not the protocol.
    int closed = freeLoopbackPort();
    s.server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    auto toFtp = [closed](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://127.0.0.1:" + std::to_string(closed) + "/x");
    };
    // Registered for both methods, because the loop below sends every address once as GET and once
    // as POST.
    s.server.Get("/to-ftp", toFtp);
    s.server.Post("/to-ftp", toFtp);
    s.server.Get("/to-ok", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
    s.start();
    TempDir dir;
    writeText(dir / "local", "local file");
    const std::string refused[] = {
        "file://" + (dir / "local").string(),
        "dict://127.0.0.1:" + std::to_string(s.port) + "/d:word",
        "gopher://127.0.0.1:" + std::to_string(s.port) + "/",
        "ftp://127.0.0.1:" + std::to_string(closed) + "/",
        s.url("/to-ftp"),
    };
    for (const auto& url : refused) {
        for (const char* method : {"GET", "POST"}) {
            HttpRequest request;
            request.method = method;
            request.url = url;
            auto r = httpRequest(request);
            ASSERT_FALSE(r) << method << " " << url;
            // The text of the error matters: it shows that the protocol was refused, not that a
            // connection happened to fail.
            EXPECT_NE(r.error().find("Unsupported protocol"), std::string::npos) << r.error();
        }
    }
    // Redirects as such are still followed; this one is relative and stays on http.
    auto followed = httpGet(s.url("/to-ok"));
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->body, "hello");
}

TEST(Http, AnswersBeyondTheLimitFail) {
    LoopbackServer s;
    const std::string big(100000, 'z');
    s.server.Get("/big", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "text/plain"); });
    // Without a length announced: the limit applies to what arrives.
    s.server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        // The body goes out in 100 pieces of 1000 bytes, with offset counting the bytes sent so
        // far. With a limit of 99999 it is the last piece that goes over.
        res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
            if (offset >= big.size()) {
                sink.done();
                return true;
            }
            return sink.write(big.data() + offset, 1000);
        });
    });
    // A small compressed answer that inflates beyond the limit.
    TempDir dir;
    // One MiB of zeros compresses extremely well, which gives a tiny answer with a large body.
    writeText(dir / "zeros", std::string(1 << 20, '\0'));
    ASSERT_TRUE(platform::runProgram("gzip", {"-9", (dir / "zeros").string()}, false));
    const std::string gzipped = readText(dir / "zeros.gz");
    // The compressed size must stay far below the limit of 100000 used later, so that only the
    // inflated size can exceed it.
    ASSERT_LT(gzipped.size(), 5000u);
    s.server.Get("/gzip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzipped, "application/octet-stream");
    });
    s.start();
    // A limit of 0 means no limit, and a body of exactly the limit is accepted: 100000 bytes pass
    // at 100000 and fail at 99999. For gzip the inflated size of 1048576 bytes counts.
    struct Case {
        const char* path;
        uint64_t limit;
        bool ok;
    } cases[] = {
        {"/big", 0, true},          {"/big", 100000, true},     {"/big", 99999, false},
        {"/chunked", 100000, true}, {"/chunked", 99999, false}, {"/gzip", 1 << 20, true},
        {"/gzip", 100000, false},
    };
    for (const auto& c : cases) {
        auto r = httpGet(s.url(c.path), c.limit);
        EXPECT_EQ(r.has_value(), c.ok) << c.path << " " << c.limit;
        if (r) {
            EXPECT_EQ(r->body.size(), std::string(c.path) == "/gzip" ? size_t{1} << 20 : big.size());
        } else {
            EXPECT_NE(r.error().find("answer larger than " + std::to_string(c.limit) + " bytes"), std::string::npos)
                << r.error();
        }
    }
}

TEST(Http, ProxyVariablesAndLoopback) {
    // A stand-in proxy records the addresses asked of it; the direct server answers "hello".
    LoopbackServer proxy;
    std::vector<std::string> viaProxy;
    // The proxy's handler runs on another thread than the test, so the list is touched only under
    // this lock.
    std::mutex lock;
    // Answering before routing catches every address, whatever its path, and Handled stops the
    // server from looking for a route.
    proxy.server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard l(lock);
        viaProxy.push_back(req.target);
        res.set_content("proxied", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    proxy.start();
    Server direct;
    // Clears the proxy variables so that the machine's own settings cannot affect the cases, and
    // puts them back in the destructor, which also runs when an ASSERT leaves the test early.
    struct Saved {
        std::vector<std::pair<const char*, std::optional<std::string>>> values;
        Saved() {
            for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
                const char* v = std::getenv(name);
                values.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
                unsetenv(name);
            }
        }
        ~Saved() {
            for (const auto& [name, v] : values) {
                if (v)
                    setenv(name, v->c_str(), 1);
                else
                    unsetenv(name);
            }
        }
    } saved;
    setenv("http_proxy", proxy.url("/").c_str(), 1);
    // Loopback addresses must go direct even when no_proxy is unset or names only other hosts. For
    // example.test the proxy answers itself, so the name need not exist.
    const std::string port = std::to_string(direct.port);
    // Only cases that never look a name up: a proxied request hands the name to the proxy.
    struct Case {
        const char* noProxy;  // nullptr: unset
        std::string url;
        bool proxied;
    } cases[] = {
        {nullptr, direct.url("/ok"), false},
        {nullptr, "http://localhost:" + port + "/ok", false},
        {"corp.test", direct.url("/ok"), false},
        {"*", direct.url("/ok"), false},
        {nullptr, "http://example.test/remote", true},
        {"corp.test", "http://example.test/remote", true},
    };
    for (const auto& c : cases) {
        if (c.noProxy)
            setenv("no_proxy", c.noProxy, 1);
        else
            unsetenv("no_proxy");
        {
            // Emptied before each case, so the size below counts this request alone. The lock is
            // released before the request, as the proxy's handler needs it to answer.
            std::lock_guard l(lock);
            viaProxy.clear();
        }
        auto r = httpGet(c.url);
        std::lock_guard l(lock);
        EXPECT_EQ(viaProxy.size(), c.proxied ? 1u : 0u) << c.url << " no_proxy=" << (c.noProxy ? c.noProxy : "(unset)");
        if (c.proxied) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->body, "proxied");
            // A proxy is sent the full address in the request line, not just the path, so the
            // recorded target equals the URL.
            EXPECT_EQ(viaProxy.front(), c.url);
        } else {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->body, "hello") << c.url;
        }
    }
}

// The loopback entries are added after the user's own, with outer spaces trimmed. A lone * stays
// alone, because curl treats it as a wildcard only when it is the whole list.
TEST(Http, NoProxyList) {
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, "localhost,127.0.0.0/8,::1"},
        {"", "localhost,127.0.0.0/8,::1"},
        {" corp.test,10.0.0.0/8 ", "corp.test,10.0.0.0/8,localhost,127.0.0.0/8,::1"},
        {"*", "*"},
        {" * ", "*"},
    };
    for (const auto& [environment, want] : cases) EXPECT_EQ(noProxyList(environment), want) << (environment ? environment : "null");
}

TEST(Http, NoByteForTheStallLimitFailsTheRequest) {
    TempDir store;
    writeText(store / "held", std::string(1000, 'h'));
    auto server = startContentServer(store.path);
    // Holds the body back from its first byte for 60 seconds, far beyond the stall limit of ten.
    addFault(*server, Fault{.path = "/held", .stallAfter = 0, .stallMs = 60000, .times = 0});
    SilentListener silent;
    struct Case {
        const char* name;
        const char* method;
        std::string url;
    } cases[] = {
        {"status and headers, then the body held back", "GET", serverUrl(*server, "/held")},
        {"connection accepted, nothing answered", "GET", silent.url("/x")},
        {"a post accepted, nothing answered", "POST", silent.url("/x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stall time is measured on the clock given to the request, so each case gets a fresh one
        // and the test moves it instead of waiting.
        ManualClock clock;
        HttpRequest request;
        request.method = c.method;
        request.url = c.url;
        request.body = "{}";
        request.clock = clock.clock();
        auto call = callAcrossTheStallLimit(clock, [&] { return httpRequest(request); });
        EXPECT_TRUE(call.waitedForTheClock);
        // Two layers are checked in turn: first that the call returned at all, then that what it
        // returned is a failure.
        ASSERT_TRUE(call.answer);
        ASSERT_FALSE(*call.answer);
        // The request sets no limit of its own, so 10000 ms is the default.
        EXPECT_NE(call.answer->error().find("no byte moved for 10000 ms"), std::string::npos) << call.answer->error();
    }
}

TEST(Http, ASlowAnswerThatKeepsMovingIsNotCutShort) {
    TempDir store;
    writeText(store / "slow", std::string(9000, 's'));
    auto server = startContentServer(store.path);
    // About six seconds in pieces of 75 bytes, against a stall limit of 2.5 seconds: room for the
    // first bytes to come late in a sanitizer build on a busy machine, and still more than twice
    // the limit in all.
    addFault(*server, Fault{.path = "/slow", .rate = 1500});
    // 9000 bytes at 1500 per second take about six seconds. A limit on the whole request would end
    // it at 2.5 seconds, but each piece that arrives starts the stall time afresh.
    HttpRequest request;
    request.url = serverUrl(*server, "/slow");
    request.stallLimitMs = 2500;
    auto started = std::chrono::steady_clock::now();
    auto r = httpRequest(request);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, std::string(9000, 's'));
    // Guards the test itself: an answer faster than five seconds would not show that the limit
    // applies to pauses only.
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2 * request.stallLimitMs));
}

TEST(Http, StatusOnlyRequestEndsWithTheHeaders) {
    LoopbackServer s;
    std::atomic<bool> release{false};
    // Sends the status and headers at once, then keeps the body open until release is set, so a
    // client that waits for the body gets stuck.
    auto heldBody = [&](const httplib::Request&, httplib::Response& res) {
        res.status = 202;
        res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sink.done();
            return true;
        });
    };
    s.server.Post("/held-body", heldBody);
    s.server.Get("/held-body", heldBody);
    s.server.Get("/to-held", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/held-body"); });
    s.start();
    // Sets the flag on every way out of the test. It is declared after the server and so destroyed
    // before it, which lets a handler still waiting in its loop finish first.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseAtEnd{release};
    // The clock stands still: only the end of the answer's headers can end these requests.
    for (const auto& [method, path] : {std::pair{"POST", "/held-body"}, std::pair{"GET", "/to-held"}}) {
        SCOPED_TRACE(path);
        ManualClock clock;
        HttpRequest request{method, s.url(path), "{}", {"Content-Type: application/json"}};
        request.clock = clock.clock();
        request.statusOnly = true;
        // The request runs on its own thread, so the test can notice that it hangs.
        auto answer = std::async(std::launch::async, [&] { return httpRequest(request); });
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Needed before FAIL returns: the destructor of a std::async future waits for its
            // task, which could otherwise never finish.
            release = true;  // lets the request end
            FAIL() << "no answer at the end of the headers";
        }
        auto r = answer.get();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->status, 202);  // the redirect is followed, not taken for the answer
        // With statusOnly the body is not waited for, so it stays empty even though the server has
        // not finished.
        EXPECT_EQ(r->body, "");
    }
}
