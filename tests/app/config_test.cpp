#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "app/app.hpp"
#include "app/config.hpp"
#include "support/temp_dir.hpp"

// Only the language part counts for most locales, so fr-CA gives fr_FR and an encoding suffix such
// as .UTF-8 is dropped. Chinese is the exception: zh-CN alone gives zh_CN, while other regions and
// a bare zh give zh_TW. Unlisted languages such as pt-BR fall back to en_US, but an empty locale
// gives zh_CN.
TEST(DefaultLang, LocaleTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh-CN", "zh_CN"}, {"zh-TW", "zh_TW"}, {"zh-HK", "zh_TW"}, {"zh-SG", "zh_TW"},
        {"en-GB", "en_US"}, {"en-US", "en_US"}, {"es-MX", "es_ES"}, {"fr-CA", "fr_FR"},
        {"pt-BR", "en_US"}, {"it-IT", "en_US"}, {"de_DE.UTF-8", "de_DE"}, {"ja_JP.eucJP", "ja_JP"},
        {"ko", "ko_KR"},    {"th_TH", "th_TH"}, {"id-ID", "id_ID"},       {"", "zh_CN"},
        {"zh_HK.UTF-8", "zh_TW"}, {"zh", "zh_TW"},
    };
    for (const auto& [locale, want] : cases) EXPECT_EQ(DefaultLang(locale), want) << locale;
}

// An argument is dropped when it contains -FeatreLevelES31 or -channelid anywhere, which is why
// --channelid=9 goes too. The spelling matters: -FeatureLevelES31 and -ChannelID=7 stay, in their
// original order.
TEST(ExtraLaunchArguments, FiltersExactCaseSensitiveSubstrings) {
    std::vector<std::string> args = {"-FeatreLevelES31", "-channelid=7", "-ChannelID=7", "-FeatureLevelES31",
                                     "anything", "x-FeatreLevelES31y", "--channelid=9"};
    EXPECT_EQ(extraLaunchArguments(args), (std::vector<std::string>{"-ChannelID=7", "-FeatureLevelES31", "anything"}));
    EXPECT_TRUE(extraLaunchArguments({}).empty());
}

TEST(BuiltinConfig, HasNineKeysInOrder) {
    auto parsed = parseJson(builtinConfigJson());
    ASSERT_TRUE(parsed);
    std::vector<std::string> keys;
    for (const auto& [k, v] : parsed->items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "enableAppUpdate", "appUpdateURL", "enableGameUpdate",
                                              "enableDebug", "gameUpdateURL", "dynamicInformationURL", "isMainland",
                                              "sdk"}));
    // Reading the text strictly into a Config and writing it back must give the same bytes, so a
    // key added to only one side, or put in another order, fails here.
    Config c;
    ASSERT_TRUE(readJsonText(c, builtinConfigJson(), JsonMode::Strict));
    EXPECT_EQ(c.AppVersion, "1.1.41");
    EXPECT_EQ(c.SDKChannel, "larkspur");
    EXPECT_EQ(writeJson(c), builtinConfigJson());
}

// The temporary folder plays the install folder. No file named launcher is created; its path only
// tells buildApp where to look for the data folder and the settings files.
class AppStart : public testing::Test {
protected:
    TempDir dir;
    std::filesystem::path exe() const { return dir / "launcher"; }
    std::unique_ptr<App> start(std::vector<std::string> args = {}) { return buildApp(exe(), args); }
};

TEST_F(AppStart, DefaultsWithoutPreferenceFileAndWritesFiveKeys) {
    auto app = start();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "data"));
    auto p = preferenceSnapshot(*app);
    EXPECT_EQ(p.DataPath, (dir / "data").string());
    EXPECT_FALSE(p.Mute);
    // A mainland build starts in zh_CN whatever the system locale is; other builds ask
    // DefaultLang.
    EXPECT_EQ(p.Lang, app->config.IsMainland ? "zh_CN" : DefaultLang());
    EXPECT_FALSE(p.EnableSpeedLimit);
    EXPECT_EQ(p.MaxDownloadSpeed, 1024);
    savePreference(*app);
    auto parsed = parseJson(readText(dir / "preference.json"));
    ASSERT_TRUE(parsed);
    std::vector<std::string> keys;
    for (const auto& [k, v] : parsed->items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"dataPath", "mute", "lang", "enableSpeedLimit", "maxDownloadSpeed"}));
    // The file is written compactly. The check covers the data path as well, so it also relies on
    // a temporary folder without spaces in its name.
    EXPECT_EQ(readText(dir / "preference.json").find(' '), std::string::npos);
    EXPECT_EQ(std::filesystem::status(dir / "preference.json").permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0755));
}

TEST_F(AppStart, PreferenceFileCases) {
    struct Case {
        const char* text;
        std::string lang;
        bool mute;
        std::string dataPath;  // empty: the default
    };
    const Case cases[] = {
        {R"({"lang":"en_US"})", "en_US", false, ""},
        {R"({"mute":"yes","lang":"ja_JP"})", "ja_JP", false, ""},
        {R"({"lang":"ja_JP","mute":true)", "zh_CN", false, ""},  // cut off: ignored entirely
        {R"({"DataPath":"/elsewhere/games"})", "zh_CN", false, "/elsewhere/games"},
        {R"({"maxDownloadSpeed":2.5,"mute":true})", "zh_CN", true, ""},
    };
    for (const auto& c : cases) {
        writeText(dir / "preference.json", c.text);
        auto app = start();
        auto p = preferenceSnapshot(*app);
        EXPECT_EQ(p.Lang, app->config.IsMainland ? c.lang : (c.lang == "zh_CN" ? DefaultLang() : c.lang)) << c.text;
        EXPECT_EQ(p.Mute, c.mute) << c.text;
        EXPECT_EQ(p.DataPath, c.dataPath.empty() ? (dir / "data").string() : c.dataPath) << c.text;
        EXPECT_EQ(p.MaxDownloadSpeed, 1024) << c.text;
        EXPECT_TRUE(std::filesystem::is_directory(dir / "data")) << "data is created at every start";
    }
    writeText(dir / "preference.json", R"({"lang":"en_US"})");
    savePreference(*start());
    EXPECT_EQ(readText(dir / "preference.json"),
              R"({"dataPath":)" + nlohmann::json((dir / "data").string()).dump() +
                  R"(,"mute":false,"lang":"en_US","enableSpeedLimit":false,"maxDownloadSpeed":1024})");
}

TEST_F(AppStart, SavingReplacesThePreferenceFileAndNeverWritesThroughALink) {
    auto app = start();
    TempDir outside;
    writeText(outside / "kept.txt", "not ours");
    // Removing a file that is not there is no error, so the link can be created whether or not the
    // start left a preference file.
    std::filesystem::remove(dir / "preference.json");
    std::filesystem::create_symlink(outside / "kept.txt", dir / "preference.json");
    savePreference(*app);
    EXPECT_EQ(readText(outside / "kept.txt"), "not ours");
    // The link itself must have been replaced by a regular file; writing through it would have
    // changed kept.txt. The temporary file must be gone as well.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "preference.json"));
    EXPECT_TRUE(parseJson(readText(dir / "preference.json")));
    EXPECT_FALSE(std::filesystem::exists(dir / "preference.json.tmp"));
}

TEST_F(AppStart, WebviewRuntimeChoiceAndTitle) {
    auto app = start();
    EXPECT_FALSE(app->winOption);
    EXPECT_EQ(app->TitleName, app->config.IsMainland ? "Veldrin启动器" : "Veldrin");
    // An empty file is enough: the choice rests on the executable being present in the webview2
    // folder, and it is made anew at each start.
    writeText(dir / "webview2" / "msedgewebview2.exe", "");
    app = start();
    ASSERT_TRUE(app->winOption);
    EXPECT_EQ(app->winOption->browserExecutableFolder, dir / "webview2");
}

TEST_F(AppStart, DebugOverlayOnlyWhenEnabled) {
    writeText(dir / "debug.json", R"({"gameUpdateURL":"http://127.0.0.1:1/x/","isMainland":false})");
    auto app = start();
    // The overlay is allowed by the built-in configuration, not by debug.json, so the built-in
    // text decides which of the two outcomes is expected.
    Config builtin;
    readJsonText(builtin, builtinConfigJson(), JsonMode::Lenient);
    if (builtin.EnableDebug) {
        EXPECT_EQ(app->config.GameUpdateURL, "http://127.0.0.1:1/x/");
        EXPECT_FALSE(app->config.IsMainland);
    } else {
        EXPECT_EQ(app->config.GameUpdateURL, builtin.GameUpdateURL);
    }
}
