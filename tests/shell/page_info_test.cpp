// The information panel, channel bar and per-language pictures in the real window, against a
// news document and banner pictures served on loopback. Screenshots go to screenshotFolder().
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>

#include "page_driver.hpp"
#include "support/child_process.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

// Derived from this source file's own path as the compiler was given it, so the source tree must
// still be there when the tests run.
const std::filesystem::path kBanners = std::filesystem::path(__FILE__).parent_path() / "../../tools/demo/banners";

// Moves the driver's mouse to a point of the page (CSS pixels from the top left of the viewport).
bool movePointer(PageWindow& page, int x, int y) {
    // Duration 0 makes the pointer jump in one step. Unlike PageWindow::pointerHover, nothing here
    // waits for an element to come to rest, so the caller must pass a point that is already
    // settled.
    json move = {{"type", "pointerMove"}, {"duration", 0}, {"x", x}, {"y", y}, {"origin", "viewport"}};
    json mouse = {{"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}}, {"actions", {move}}};
    return page.wd->actions(json::array({mouse}));
}

// The year in local time; tm_year counts from 1900, so 2024 is held as 124.
int currentYear() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// Notices mix dates of the running year with fixed older ones, because the page shows the two
// differently: the current year's "-07-13" appears as "07-13", while "2022-08-03" stays whole.
// Taking the year from the clock keeps that expectation true in later years.
std::string newsDocument(const LoopbackServer& server) {
    std::string year = std::to_string(currentYear());
    auto notice = [](const std::string& title, const std::string& time) {
        return json{{"title", title}, {"link", "https://veldrin.example/notice"}, {"time", time}};
    };
    // The counts matter to the test: two banners give two slides, and four announcements give the
    // four dates it expects. The long festival title is there to try the width limit on titles.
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
    // The record stands under "default" alone, with no entry for a language, so each language's
    // launch is checked against the same notices.
    return json{{"default", record}}.dump();
}

// One row of the language table: the texts and numbers the page must show. The labels are joined
// in tab order, and the middle one is the tab expected to be active; logo and title are file names
// below /assets/images/.
struct Expected {
    std::string lang;
    std::string labels;  // activities|notice|news
    std::string logo;
    std::string title;
    int channels;
    std::string labelSize;
};

// GoogleTest finds this by the argument's type and prints the language for a parameter; without it
// the struct would be shown as raw bytes.
void PrintTo(const Expected& expected, std::ostream* out) { *out << expected.lang; }

class PageInfo : public testing::TestWithParam<Expected> {};

// The window against the news server, launcher and content updates off.
void startPage(PageWindow& page, const LoopbackServer& news, bool mainland) {
    // PageWindow::start() lays these keys over its own defaults, so this news address replaces the
    // one it would otherwise set.
    page.start({{"dynamicInformationURL", news.url("/news.json")},
                {"isMainland", mainland},
                {"sdk", "default"},
                {"enableGameUpdate", false}});
}

void serveNews(LoopbackServer& news) {
    news.server.set_mount_point("/", kBanners.string());
    // The document is built for each request, when the server is running and can name its own
    // address for the banners. The captured reference stays valid because the handler is held by
    // that same server.
    news.server.Get("/news.json", [&news](const httplib::Request&, httplib::Response& res) {
        res.set_content(newsDocument(news), "application/json");
    });
    // Started last, so the pictures and the news route are in place before the first request.
    news.start();
}

}  // namespace

// One launch per language: the page starts in zh_CN and switches to the stored language when the
// preferences arrive; the panel, the channel bar and the pictures follow.
TEST_P(PageInfo, PanelChannelsAndPicturesInTheStoredLanguage) {
    // The server is declared before the window and therefore destroyed after it: the launcher
    // never outlives the server it reads from. The preference file has to be written before
    // startPage(), which launches the copy.
    const Expected& want = GetParam();
    LoopbackServer news;
    serveNews(news);
    PageWindow page;
    writeText(page.dir / "preference.json", json{{"lang", want.lang}, {"mute", true}}.dump());
    startPage(page, news, false);

    // The page is ready when the language class is set, the panel has content, and fonts and
    // pictures have finished loading; widths measured earlier could come from a fallback font. The
    // length check is needed because every() is true for an empty list. A picture that failed to
    // load also counts as complete, which is why slidesLoaded looks at naturalWidth later.
    const std::string ready =
        "const panel = document.querySelector('.app-game-contents-area:not(.app-game-contents-empty)');"
        "const pictures = [...document.querySelectorAll('.app-game-banner img, .app-top-logo, "
        ".app-game-main-theme-title, .app-channel-icon img')];"
        "return document.body.classList.contains('body-" +
        want.lang +
        "') && !!panel && document.fonts.status === 'loaded' &&"
        " pictures.length > 0 && pictures.every((p) => p.complete);";
    // Calls waitUntil directly because the script is a series of statements, while
    // PageWindow::waitFor takes a single expression.
    ASSERT_TRUE(waitUntil([&] { return page.js(ready) == true; }, 20s)) << page.log();

    // One script gathers all values, so they describe the same moment of the page. Cloned slides
    // are left out, as the carousel adds copies of the banners that would raise the count above
    // two.
    json seen = page.js(R"js(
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
    // Cuts out the middle label: in "Events|Notices|News" the bars are at 6 and 14, so substr(7,
    // 7) gives "Notices".
    EXPECT_EQ(seen["active"], want.labels.substr(want.labels.find('|') + 1, want.labels.rfind('|') - want.labels.find('|') - 1));
    EXPECT_EQ(seen["labelsFit"], true);
    EXPECT_EQ(seen["labelSize"], want.labelSize);
    EXPECT_EQ(seen["titlesFit"], true);
    // Read from the active tab's pane only, in document order, so this also shows that the
    // announcements are the open list.
    EXPECT_EQ(seen["dates"], "07-13|01-02|2022-08-03|2022-08-01");
    EXPECT_EQ(seen["slides"], 2);
    EXPECT_EQ(seen["slidesLoaded"], true);
    EXPECT_EQ(seen["logo"], "/assets/images/" + want.logo);
    EXPECT_EQ(seen["title"], "/assets/images/" + want.title);
    // Only the Korean view has this extra mark; elsewhere the script finds no element and answers
    // null.
    if (want.lang == "ko_KR") {
        EXPECT_EQ(seen["mark"], "/assets/images/ko_mark.png");
        EXPECT_EQ(seen["markShown"], 246);
    } else {
        EXPECT_TRUE(seen["mark"].is_null());
    }
    EXPECT_EQ(seen["channels"], want.channels);
    // Banner width, banner height and notification list height, in CSS pixels. JSON numbers
    // compare by value, so 534 also matches 534.0.
    EXPECT_EQ(seen["panel"], json::parse("[534, 270, 155]"));

    page.screenshot("page_info_" + want.lang);
}

// The last argument names each case by its language, as in
// Languages/PageInfo.PanelChannelsAndPicturesInTheStoredLanguage/ko_KR. Such names may hold
// letters, digits and underscores, which these codes keep to. Thai and German expect the English
// logo with a title picture of their own.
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

// Mainland: the mainland row; WeChat shows its QR picture while the pointer rests on it and the
// icon shows its own colours, while the others stay whitened.
TEST(PageInfoMainland, WeChatShowsItsCodeOnHover) {
    LoopbackServer news;
    serveNews(news);
    PageWindow page;
    startPage(page, news, true);

    ASSERT_TRUE(waitUntil(
        [&] {
            // Waits for the whole row, because the icon's centre is read just once below and a
            // late entry or picture could still shift it.
            return page.js("return document.querySelectorAll('.app-channel-bar .app-channel-entry').length === 5 && "
                              "[...document.querySelectorAll('.app-channel-icon img')].every((p) => p.complete)") ==
                   true;
        },
        20s))
        << page.log();
    json centre = page.js(
        "const r = document.querySelector('.app-channel-wechat').getBoundingClientRect();"
        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
    ASSERT_TRUE(movePointer(page, centre[0].get<int>(), centre[1].get<int>()));
    // True only once the popup is fully open: picture loaded, full width of 160, opaque, and no
    // opening animation class left. It turns false as soon as one part fails, so the closing check
    // at the end does not need the popup to leave the document.
    const std::string qrShown =
        "const qr = document.querySelector('.app-channel-qr:not(.ant-popover-hidden) .app-channel-qr-picture');"
        "const pop = qr && qr.closest('.app-channel-qr');"
        "return !!qr && qr.complete && qr.naturalWidth > 0 && qr.getBoundingClientRect().width === 160 &&"
        " getComputedStyle(pop).opacity === '1' && !/-(enter|appear)/.test(pop.className);";
    ASSERT_TRUE(waitUntil([&] { return page.js(qrShown) == true; }, 5s));
    // The pointer's icon in its own colours; the others whitened at 70 %.
    EXPECT_EQ(page.js("const s = getComputedStyle(document.querySelector('.app-channel-wechat img'));"
                         "return s.filter + ' ' + s.opacity;"),
              "none 1");
    // Weibo stands for the icons without the pointer; filter and opacity are joined by a space, so
    // both must match.
    EXPECT_EQ(page.js("const s = getComputedStyle(document.querySelector('.app-channel-weibo img'));"
                         "return s.filter + ' ' + s.opacity;"),
              "brightness(0) invert(1) 0.7");
    // Below the icon.
    EXPECT_EQ(page.js("return document.querySelector('.app-channel-qr-picture').getBoundingClientRect().top >= "
                         "document.querySelector('.app-channel-wechat').getBoundingClientRect().bottom"),
              true);
    page.screenshot("page_info_mainland_qr");

    // The point has to lie off both the icon and its popup, or the code would stay open. The
    // screenshot comes before this move for the same reason.
    ASSERT_TRUE(movePointer(page, 700, 400));
    EXPECT_TRUE(waitUntil([&] { return page.js(qrShown) == false; }, 5s));
}
