/*
 * Checks four small operations: the built-in version notes, the relay that posts for the page, and
 * the hardware address, each called by name through the operation table. Relay tests run a local
 * server or a listener that stays silent, and compare the returned status, the request as the
 * server saw it and the captured log lines. The hardware address is compared with what the kernel
 * lists under /sys/class/net, so that test adapts to the machine it runs on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "base/http.hpp"
#include "info/services.hpp"
#include "support/held_answer.hpp"
#include "support/loopback_server.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"

namespace {
struct InfoFixture {
    TempDir dir;
    std::unique_ptr<App> app = buildApp(dir / "launcher", {});
    OperationTable table = buildOperationTable(*app);
    // Takes the value out of the result without checking it, so use this for operations that are
    // expected to succeed. A failed relay still fits, since it answers 500 as a value.
    json call(const std::string& name, json args = json::array()) { return callOperation(table, name, args)->value; }
};
}  // namespace

TEST(GetVersionInfo, BuiltInNotesExactly) {
    InfoFixture f;
    // Compared as one text, so the order of the languages counts as well as their dates. The same
    // day is written 2022-08-03, 03/08/2022 or 03.08.2022 depending on the language, and mainland
    // has a date of its own.
    const std::string want =
        R"({"info":{"1.1.41":{)"
        R"("default":{"date":"2022-08-03","content":""},"mainland":{"date":"2023-07-13","content":""},)"
        R"("zh_CN":{"date":"2022-08-03","content":""},"zh_TW":{"date":"2022-08-03","content":""},)"
        R"("en_US":{"date":"03/08/2022","content":""},"ja_JP":{"date":"2022-08-03","content":""},)"
        R"("ko_KR":{"date":"2022-08-03","content":""},"es_ES":{"date":"03/08/2022","content":""},)"
        R"("fr_FR":{"date":"03/08/2022","content":""},"th_TH":{"date":"03/08/2022","content":""},)"
        R"("id_ID":{"date":"03/08/2022","content":""},"de_DE":{"date":"03.08.2022","content":""}}}})";
    EXPECT_EQ(dumpJson(f.call("GetVersionInfo")), want);
}

TEST(GetVersionInfo, VersionsInAscendingOrderAndUnreadableNotes) {
    // The input names 2.0.1 before 1.9.0, so the ascending order in the output cannot come from
    // keeping the input's order.
    auto notes = readVersionNotes(R"({"info":{"2.0.1":{},"1.9.0":{"de_DE":{"date":"x"}}}})");
    ASSERT_TRUE(notes);
    auto text = writeJson(*notes);
    EXPECT_LT(text.find("1.9.0"), text.find("2.0.1"));
    LogCapture log;
    // One date that is a number and not a string makes the whole text unreadable, and that leaves
    // exactly one log line.
    EXPECT_FALSE(readVersionNotes(R"({"info":{"1.0":{"default":{"date":3}}}})"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"日志信息解析错误"});
}

TEST(GoFetch, RelaysThePostAndAnswersTheStatus) {
    InfoFixture f;
    LoopbackServer server;
    std::mutex seenLock;
    httplib::Request seen;
    server.server.Post("/track", [&](const httplib::Request& req, httplib::Response& res) {
        // The handler runs on the server's side while the test waits, so the copied request is
        // shared under this lock.
        std::lock_guard l(seenLock);
        seen = req;
        res.status = 204;
    });
    server.server.Post("/broken", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content("down", "text/plain");
    });
    server.start();
    LogCapture log;
    // This is no JSON, yet it goes out with the JSON content type, and characters such as & and <
    // must arrive unchanged.
    const std::string body = "event=launcher.connect&mac=00155d01ab2f&note=<a & b>";
    EXPECT_EQ(f.call("GoFetch", {server.url("/track"), body}), 204);
    // Held until the test ends. The later call to /broken does not block on it, because that
    // handler does not take this lock.
    std::lock_guard l(seenLock);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, body);
    EXPECT_EQ(seen.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(seen.get_header_value("User-Agent"), kUserAgent);
    EXPECT_EQ(f.call("GoFetch", {server.url("/broken"), "x"}), 503);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"go proxy to send post request " + server.url("/track"),
                                                     "go proxy to send post request " + server.url("/broken")}));
}

TEST(GoFetch, NoAnswerGives500AndTwoMoreLines) {
    InfoFixture f;
    LoopbackServer server;
    server.start();
    // The address and port are noted while the server still runs, so that after stop() they name a
    // port that just refused to listen.
    auto url = server.url("/track");
    const std::string port = std::to_string(server.port);
    server.stop();  // nothing listens on the port any more
    // Addresses come from the page: only http and https are ever requested.
    TempDir dir;
    writeText(dir / "local", "a local file");
    // The file exists, so a relay that followed file addresses would have something to read. Each
    // address must instead end in 500 with the same three lines, the last of them a reason that
    // may differ.
    for (const std::string& address : {url, std::string("not an address"), "file://" + (dir / "local").string(),
                                       "gopher://127.0.0.1:" + port + "/", "dict://127.0.0.1:" + port + "/d:x"}) {
        LogCapture log;
        EXPECT_EQ(f.call("GoFetch", {address, "secret body"}), 500);
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 3u) << address;
        EXPECT_EQ(lines[0], "go proxy to send post request " + address);
        EXPECT_EQ(lines[1], "post request faild");
        EXPECT_FALSE(lines[2].empty());
        // The body may hold data of the user's, so no line may repeat it, even on failure.
        for (const auto& l : lines) EXPECT_EQ(l.find("secret body"), std::string::npos);
    }
}

TEST(GoFetch, AServerThatNeverAnswersGives500AfterTheStallLimit) {
    InfoFixture f;
    ManualClock clock;
    // Must be set before the call, so that the 10000 ms without a byte pass on the manual clock.
    f.app->clock = clock.clock();
    SilentListener silent;
    LogCapture log;
    auto call = callAcrossTheStallLimit(clock, [&] { return f.call("GoFetch", {silent.url("/track"), "x"}); });
    EXPECT_TRUE(call.waitedForTheClock);
    EXPECT_EQ(call.answer, std::optional<json>(500));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "post request faild");
    EXPECT_NE(lines[2].find("no byte moved for 10000 ms"), std::string::npos) << lines[2];
}

TEST(GetMac, HexDigitsOfTheHardwareAddress) {
    // Each byte gives two lower-case digits with its leading zero kept, so 0x0A becomes "0a" and
    // six bytes give twelve digits. No bytes give an empty text.
    EXPECT_EQ(hexHardwareAddress({0x00, 0x15, 0x5D, 0x01, 0xAB, 0x2F}), "00155d01ab2f");
    EXPECT_EQ(hexHardwareAddress({}), "");
    EXPECT_EQ(hexHardwareAddress({0xFF, 0x0A}), "ff0a");
}

TEST(GetMac, FirstInterfaceInIndexOrderSkippingLoopback) {
    // What the kernel reports, read independently of getifaddrs.
    namespace fs = std::filesystem;
    std::vector<std::pair<int, std::string>> interfaces;  // index, address
    for (const auto& entry : fs::directory_iterator("/sys/class/net")) {
        int index = 0, type = 0;
        std::string address;
        std::ifstream(entry.path() / "ifindex") >> index;
        std::ifstream(entry.path() / "type") >> type;
        std::ifstream(entry.path() / "address") >> address;
        if (type == 772) continue;  // loopback
        // The kernel writes the address with colons, as in 00:15:5d, while the operation answers
        // bare digits.
        address.erase(std::remove(address.begin(), address.end(), ':'), address.end());
        interfaces.emplace_back(index, address);
    }
    // A directory is listed in no fixed order. Pairs sort by their first part, so the lowest
    // interface index comes to the front.
    std::sort(interfaces.begin(), interfaces.end());
    InfoFixture f;
    EXPECT_EQ(f.call("GetMac"), interfaces.empty() ? "" : interfaces.front().second);
}
