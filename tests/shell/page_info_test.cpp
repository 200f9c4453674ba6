// The information panel, channel bar and per-language pictures in the real window, against a
// news document and banner pictures served on loopback. Screenshots go to screenshots/ in the
// build folder.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "base/http.hpp"
#include "support/child_process.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "webdriver.hpp"

using namespace std::chrono_literals;

namespace {

const std::filesystem::path kBanners = std::filesystem::path(__FILE__).parent_path() / "../../tools/demo/banners";

// A private copy of the launcher, so its preference file lives in a temp folder.
struct InfoLauncher {
    TempDir dir;
    std::filesystem::path exe = dir / "launcher";
    InfoLauncher() { std::filesystem::copy_file(LAUNCHER_BINARY, exe); }
    ~InfoLauncher() {
        std::string kill = "pkill -KILL -f '^" + exe.string() + "( |$)' 2>/dev/null";
        if (std::system(kill.c_str()) == 0) std::this_thread::sleep_for(300ms);
    }
    std::string log() const { return readText(dir / "out.log"); }
};

std::string base64Decode(const std::string& text) {
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return {};
    size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

// The window as the driver sees it, written as a PNG file.
bool screenshot(WebDriver& wd, const std::filesystem::path& file) {
    auto answer = httpGet("http://127.0.0.1:" + std::to_string(wd.port) + "/session/" + wd.session + "/screenshot");
    if (!answer || answer->status != 200) return false;
    auto parsed = parseJson(answer->body);
    if (!parsed || !(*parsed)["value"].is_string()) return false;
    std::filesystem::create_directories(file.parent_path());
    writeText(file, base64Decode((*parsed)["value"].get<std::string>()));
    return true;
}

int currentYear() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

std::string newsDocument(const LoopbackServer& server) {
    std::string year = std::to_string(currentYear());
    auto notice = [](const std::string& title, const std::string& time) {
        return json{{"title", title}, {"link", "https://veldrin.example/notice"}, {"time", time}};
    };
    json record = {
        {"banner",
         {{{"img", server.url("/banner-1.jpg")}, {"link", "https://veldrin.example/banner-1"}},
          {{"img", server.url("/banner-2.jpg")}, {"link", "https://veldrin.example/banner-2"}}}},
        {"announcement",
         {notice("Maintenance on the northern servers completed", year + "-07-13"),
          notice("Winter festival: log in every day of the season to collect the lantern rewards and the frost mount",
                 year + "-01-02"),
          notice("冬季庆典开启公告", "2022-08-03"),
          notice("Patch notes 1.1.41", "2022-08-01")}},
        {"activities", {notice("Lantern hunt", year + "-12-01"), notice("Spring races", "2023-03-04")}},
        {"news", {notice("Developer diary #4", year + "-11-20")}},
    };
    return json{{"default", record}}.dump();
}

struct Expected {
    std::string lang;
    std::string labels;  // activities|notice|news
    std::string logo;
    std::string title;
    int channels;
    std::string labelSize;
};

class PageInfo : public testing::TestWithParam<Expected> {};

}  // namespace

// One launch per language: the page starts in zh_CN and switches to the stored language when the
// preferences arrive; the panel, the channel bar and the pictures follow.
TEST_P(PageInfo, PanelChannelsAndPicturesInTheStoredLanguage) {
    const Expected& want = GetParam();
    LoopbackServer news;
    news.server.set_mount_point("/", kBanners.string());
    news.server.Get("/news.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(newsDocument(news), "application/json");
    });
    news.start();

    InfoLauncher launcher;
    writeText(launcher.dir / "debug.json",
              json{{"dynamicInformationURL", news.url("/news.json")},
                   {"isMainland", false},
                   {"sdk", "default"},
                   {"enableAppUpdate", false},
                   {"enableGameUpdate", false}}
                  .dump());
    writeText(launcher.dir / "preference.json", json{{"lang", want.lang}, {"mute", true}}.dump());
    WebDriver wd(launcher.exe, {"--automation"}, launcher.dir / "out.log");

    const std::string ready =
        "const panel = document.querySelector('.app-game-contents-area:not(.app-game-contents-empty)');"
        "const pictures = [...document.querySelectorAll('.app-game-banner img, .app-top-logo, "
        ".app-game-main-theme-title, .app-channel-icon img')];"
        "return document.body.classList.contains('body-" +
        want.lang +
        "') && !!panel && document.fonts.status === 'loaded' &&"
        " pictures.length > 0 && pictures.every((p) => p.complete);";
    ASSERT_TRUE(waitUntil([&] { return wd.execute(ready) == true; }, 20s)) << launcher.log();

    json seen = wd.execute(R"js(
        const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
        const box = (e) => e.getBoundingClientRect();
        const labels = [...document.querySelectorAll('.app-announcements-tab-content')];
        const titles = [...document.querySelectorAll('.app-game-notifications-title')];
        const slides = [...document.querySelectorAll('.app-game-banner .slick-slide:not(.slick-cloned) img')];
        const mark = document.querySelector('.app-game-main-theme-komark');
        return {
          labels: texts('.app-announcements-tab-content').join('|'),
          active: texts('.ant-tabs-tab-active').join('|'),
          labelsFit: labels.every((l) => box(l).width <= box(l.closest('.ant-tabs-tab')).width),
          labelSize: getComputedStyle(document.querySelector('.app-tab-announcements')).fontSize,
          titlesFit: titles.length > 0 && titles.every((t) => box(t).width <= 320),
          dates: texts('.ant-tabs-content-active .app-game-notifications-time').join('|'),
          slides: slides.length,
          slidesLoaded: slides.every((s) => s.naturalWidth > 0),
          logo: document.querySelector('.app-top-logo').getAttribute('src'),
          title: document.querySelector('.app-game-main-theme-title').getAttribute('src'),
          mark: mark ? mark.getAttribute('src') : null,
          markShown: mark ? box(mark).height : 0,
          channels: document.querySelectorAll('.app-channel-bar .app-channel-entry').length,
          panel: [box(document.querySelector('.app-game-banner')).width,
                  box(document.querySelector('.app-game-banner')).height,
                  box(document.querySelector('.app-game-notifications')).height],
        };
    )js");
    EXPECT_EQ(seen["labels"], want.labels);
    EXPECT_EQ(seen["active"], want.labels.substr(want.labels.find('|') + 1, want.labels.rfind('|') - want.labels.find('|') - 1));
    EXPECT_EQ(seen["labelsFit"], true);
    EXPECT_EQ(seen["labelSize"], want.labelSize);
    EXPECT_EQ(seen["titlesFit"], true);
    EXPECT_EQ(seen["dates"], "07-13|01-02|2022-08-03|2022-08-01");
    EXPECT_EQ(seen["slides"], 2);
    EXPECT_EQ(seen["slidesLoaded"], true);
    EXPECT_EQ(seen["logo"], "/assets/images/" + want.logo);
    EXPECT_EQ(seen["title"], "/assets/images/" + want.title);
    if (want.lang == "ko_KR") {
        EXPECT_EQ(seen["mark"], "/assets/images/ko_mark.png");
        EXPECT_EQ(seen["markShown"], 246);
    } else {
        EXPECT_TRUE(seen["mark"].is_null());
    }
    EXPECT_EQ(seen["channels"], want.channels);
    EXPECT_EQ(seen["panel"], json::parse("[534, 270, 155]"));

    EXPECT_TRUE(screenshot(wd, std::filesystem::current_path() / "screenshots" / ("page_info_" + want.lang + ".png")));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, PageInfo,
    testing::Values(Expected{"zh_CN", "活动|公告|资讯", "app-logo.png", "app-theme-title.png", 6, "18px"},
                    Expected{"en_US", "Events|Notices|News", "app-logo-en.png", "app-theme-title-en.png", 7, "18px"},
                    Expected{"ja_JP", "イベント|お知らせ|ニュース", "app-logo-ja.png", "app-theme-title-ja.png", 5, "18px"},
                    Expected{"ko_KR", "이벤트|공지사항|뉴스", "app-logo-ko.png", "app-theme-title-ko.png", 6, "18px"},
                    Expected{"th_TH", "กิจกรรม|ประกาศ|ข่าวสาร", "app-logo-en.png", "app-theme-title-th.png", 7, "18px"},
                    Expected{"de_DE", "Events|Mitteilungen|Neuigkeiten", "app-logo-en.png", "app-theme-title-de.png", 7,
                             "17px"}),
    [](const testing::TestParamInfo<Expected>& info) { return info.param.lang; });
