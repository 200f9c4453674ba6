#include "base/http.hpp"

#include <gtest/gtest.h>

#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace {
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
        Server s;
        port = s.port;
    }
    auto r = httpGet("http://127.0.0.1:" + std::to_string(port) + "/ok");
    EXPECT_FALSE(r);
}

TEST(Http, GetToFileKeepsOnly200) {
    Server s;
    TempDir dir;
    EXPECT_EQ(httpGetToFile(s.url("/ok"), dir / "a").value_or(0), 200);
    EXPECT_EQ(readText(dir / "a"), "hello");
    EXPECT_EQ(httpGetToFile(s.url("/missing"), dir / "b").value_or(0), 404);
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));
    EXPECT_EQ(httpGetToFile(s.url("/empty"), dir / "c").value_or(0), 200);
    EXPECT_TRUE(std::filesystem::exists(dir / "c"));
    EXPECT_FALSE(httpGetToFile(s.url("/ok"), dir / "no-such-folder" / "d"));
}

TEST(Http, QueryEscape) {
    EXPECT_EQ(queryEscape("2026-12-15 04:05:06.123 +0000 UTC m=+0.5"), "2026-12-15+04%3A05%3A06.123+%2B0000+UTC+m%3D%2B0.5");
    EXPECT_EQ(queryEscape("a/b?c&d"), "a%2Fb%3Fc%26d");
}
