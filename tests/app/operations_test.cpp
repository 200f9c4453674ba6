/*
 * Drives the operation table as the page does, with an operation name and its arguments as JSON
 * text. Each fixture builds an App in a temporary folder and a table bound to it; results are
 * compared as text, and stored effects are read back through preferenceSnapshot or GetPreference.
 */
#include "app/operations.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "support/temp_dir.hpp"

namespace {
// Member order matters: the App needs the folder's path and the table is built from the App, so
// they are created in this order and destroyed in reverse.
struct Fixture {
    TempDir dir;
    std::unique_ptr<App> app;
    OperationTable table;
    explicit Fixture(std::vector<std::string> args = {}) : app(buildApp(dir / "launcher", args)), table(buildOperationTable(*app)) {}
    // The result as the page would receive it, or "rejected".
    std::string call(const std::string& name, const std::string& argsJson) {
        // The argument text must be valid JSON, as the parse result is used unchecked.
        auto result = callOperation(table, name, *parseJson(argsJson));
        if (!result) return "rejected";
        return result->hasValue ? dumpJson(result->value) : "(none)";
    }
};
}  // namespace

TEST(Operations, ArgumentConversionTable) {
    Fixture f;
    struct Case {
        const char* op;
        const char* args;
        const char* want;
    };
    // All cases share one App, so the null and missing cases must really write zero over the -5
    // stored before them.
    const Case cases[] = {
        {"SetMaxDownloadSpeed", "[2048]", "2048"},
        {"SetMaxDownloadSpeed", "[0]", "0"},
        {"SetMaxDownloadSpeed", "[-5]", "-5"},
        {"SetMaxDownloadSpeed", "[null]", "0"},        // null is the zero value
        {"SetMaxDownloadSpeed", "[]", "0"},            // missing is the zero value
        {"SetMaxDownloadSpeed", "[1.5]", "rejected"},  // does not convert
        {"SetMaxDownloadSpeed", "[\"7\"]", "rejected"},
        {"SetMaxDownloadSpeed", "[1, 2]", "rejected"},  // one too many
        {"SetEnableSpeedLimit", "[true]", "true"},
        {"SetEnableSpeedLimit", "[1]", "rejected"},
        {"SetLanguage", "[\"xx_YY\"]", "\"xx_YY\""},   // stored unchecked
        {"SetLanguage", "[null]", "\"\""},
        {"SetAudioMute", "[true]", "true"},
        {"GetConfig", "[1]", "rejected"},
        {"NoSuchOperation", "[]", "rejected"},
        {"GetExtendArgs", "[]", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(f.call(c.op, c.args), c.want) << c.op << c.args;
}

TEST(Operations, RejectedCallChangesNothing) {
    Fixture f;
    // Both later calls are rejected, one for its count and one for its type, so the first value
    // stays.
    f.call("SetMaxDownloadSpeed", "[4096]");
    f.call("SetMaxDownloadSpeed", "[1, 2]");
    f.call("SetMaxDownloadSpeed", "[true]");
    EXPECT_EQ(preferenceSnapshot(*f.app).MaxDownloadSpeed, 4096);
}

TEST(Operations, PreferenceOperationsStoreAndAnswer) {
    Fixture f;
    // The operation answers with its argument but stores the opposite: true leaves Mute false, and
    // false sets it.
    EXPECT_EQ(f.call("SetAudioMute", "[true]"), "true");
    EXPECT_FALSE(preferenceSnapshot(*f.app).Mute);
    EXPECT_EQ(f.call("SetAudioMute", "[false]"), "false");
    EXPECT_TRUE(preferenceSnapshot(*f.app).Mute);
    f.call("SetEnableSpeedLimit", "[true]");
    f.call("SetLanguage", "[\"de_DE\"]");
    auto pref = *parseJson(f.call("GetPreference", "[]"));
    EXPECT_EQ(pref["mute"], true);
    EXPECT_EQ(pref["lang"], "de_DE");
    EXPECT_EQ(pref["enableSpeedLimit"], true);
    EXPECT_EQ(f.call("GetConfig", "[]"), writeJson(f.app->config));
}

TEST(Operations, ExtendArgsListInOrder) {
    // The two arguments that the filter drops must not leave gaps or change the order of the rest.
    Fixture f({"-FeatreLevelES31", "-channelid=7", "-ChannelID=7", "-FeatureLevelES31", "other"});
    EXPECT_EQ(f.call("GetExtendArgs", "[]"), R"(["-ChannelID=7","-FeatureLevelES31","other"])");
}
