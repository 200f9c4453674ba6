// Content runs against nginx: the production protocol path, HTTPS with HTTP/2 under a throwaway
// certificate authority that only this test trusts.
#include <gtest/gtest.h>

#include "base/http.hpp"
#include "content_fixture.hpp"
#include "support/nginx_server.hpp"

namespace {
// Trusts a certificate authority for the rest of the scope.
struct TrustedCa {
    explicit TrustedCa(const std::filesystem::path& file) { setTrustedCaFile(file); }
    ~TrustedCa() { setTrustedCaFile({}); }
};
}  // namespace

TEST(NginxContent, UpdateOverHttpsAndHttp2WithAwkwardNames) {
    if (!haveNginx()) GTEST_SKIP() << "no nginx on this system";
    ContentFixture f;
    f.publishAwkwardNames();
    const std::string big = patternedContent(3 * 1048576 + 17, 9);
    writeText(f.store / kAwkwardPathOffset / "big file.pak", big);
    writeText(f.store / kAwkwardPathOffset / "empty.pak", "");
    ASSERT_TRUE(publishManifest(f.store, "1.0", kAwkwardPathOffset));
    std::string why;
    auto nginx = startNginx(f.store, true, why);
    ASSERT_TRUE(nginx) << why;
    f.app.config.GameUpdateURL = nginx->url("/");

    // Without the authority the server's certificate is not trusted: nothing is fetched.
    EXPECT_EQ(CheckGameUpdate(f.app, false).Error, "Tip_Error2");

    TrustedCa trusted(nginx->caFile);
    f.install();
    for (const auto& name : kAwkwardNames) EXPECT_EQ(readText(f.game / name), "content of " + name) << name;
    EXPECT_EQ(readText(f.game / "big file.pak"), big);
    EXPECT_EQ(readText(f.game / "empty.pak"), "");

    // The remote manifest and every file came over HTTP/2, each file asked for once by its escaped
    // name; the check without the authority never got as far as a request.
    auto log = nginx->accessLog();
    ASSERT_EQ(log.size(), 1 + kAwkwardNames.size() + 2) << testing::PrintToString(log);
    EXPECT_EQ(log[0], "HTTP/2.0 200 /manifest.json");
    for (size_t i = 1; i < log.size(); ++i) EXPECT_EQ(log[i].rfind("HTTP/2.0 200 /v%201%23/", 0), 0u) << log[i];
    for (const auto& name : kAwkwardNames)
        EXPECT_EQ(std::count(log.begin(), log.end(), "HTTP/2.0 200 " + contentFileAddress("/", kAwkwardPathOffset, name)), 1)
            << name;
}

TEST(NginxContent, AwkwardNamesOverPlainHttp) {
    if (!haveNginx()) GTEST_SKIP() << "no nginx on this system";
    ContentFixture f;
    f.publishAwkwardNames();
    std::string why;
    auto nginx = startNginx(f.store, false, why);
    ASSERT_TRUE(nginx) << why;
    f.app.config.GameUpdateURL = nginx->url("/");
    f.install();
    for (const auto& name : kAwkwardNames) EXPECT_EQ(readText(f.game / name), "content of " + name) << name;
    for (const auto& line : nginx->accessLog()) EXPECT_EQ(line.rfind("HTTP/1.1 200 /", 0), 0u) << line;
}
