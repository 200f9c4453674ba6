#include "base/json_record.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "content/manifest.hpp"
#include "info/services.hpp"

namespace {
struct Inner {
    std::string name;
    uint32_t crc = 0;
};
auto jsonFields(std::type_identity<Inner>) { return std::tuple{field("name", &Inner::name), field("cRC", &Inner::crc)}; }

struct Outer {
    std::string text = "default";
    bool flag = false;
    int64_t number = 7;
    std::vector<Inner> items;
    std::optional<std::vector<std::string>> maybe;
    std::map<std::string, std::string> table;
};
auto jsonFields(std::type_identity<Outer>) {
    return std::tuple{field("text", &Outer::text),   field("flag", &Outer::flag),   field("number", &Outer::number),
                      field("items", &Outer::items), field("maybe", &Outer::maybe), field("table", &Outer::table)};
}
}  // namespace

TEST(JsonRecord, LenientReadingRules) {
    struct Case {
        const char* text;
        std::string wantText;
        bool wantFlag;
        int64_t wantNumber;
    };
    const Case cases[] = {
        {R"({})", "default", false, 7},
        {R"({"text":"a","flag":true,"number":3})", "a", true, 3},
        {R"({"TEXT":"upper","Flag":true})", "upper", true, 7},            // keys match without case
        {R"({"text":null,"number":null})", "default", false, 7},            // null leaves the field
        {R"({"text":5,"flag":true})", "default", true, 7},                  // wrong type leaves only its field
        {R"({"number":1.5,"text":"x"})", "x", false, 7},                    // a fraction is not an integer
        {R"({"number":9223372036854775808})", "default", false, 7},          // out of range
        {R"({"number":-9223372036854775808})", "default", false, INT64_MIN},
        {R"({"text":"first","text":"second"})", "second", false, 7},        // a later duplicate wins
        {R"({"text":"a","unknown":{"deep":[1]}})", "a", false, 7},         // unknown keys are ignored
        {R"({"text":"cut)", "default", false, 7},                           // not JSON: nothing changes
        {R"([1,2])", "default", false, 7},                                   // not an object
        {R"({"text":"a"} trailing)", "default", false, 7},                   // trailing data is not JSON
    };
    for (const auto& c : cases) {
        Outer o;
        readJsonText(o, c.text, JsonMode::Lenient);
        EXPECT_EQ(o.text, c.wantText) << c.text;
        EXPECT_EQ(o.flag, c.wantFlag) << c.text;
        EXPECT_EQ(o.number, c.wantNumber) << c.text;
    }
}

TEST(JsonRecord, StrictReadingRejectsWholeDocument) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"text":"a","items":[{"name":"x","cRC":4294967295}]})", true},
        {R"({"items":null})", true},
        {R"({"text":"a","number":"1"})", false},
        {R"({"items":[{"name":"x","cRC":4294967296}]})", false},  // above 32 bits
        {R"({"items":[{"name":"x","cRC":-1}]})", false},
        {R"({"items":[null]})", false},                           // null element
        {R"({"items":[{"name":1}]})", false},
        {R"({"items":{}})", false},
    };
    for (const auto& c : cases) {
        Outer o;
        o.text = "kept";
        bool ok = readJsonText(o, c.text, JsonMode::Strict);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (!ok) {
            EXPECT_EQ(o.text, "kept") << "a rejected document changes nothing: " << c.text;
        }
    }
}

TEST(JsonRecord, WritingIsCompactInFieldOrderWithEscapes) {
    Outer o;
    o.text = "<a & b> \u2028\u2029 \"q\" \\";
    o.items = {{"dir/x.pak", 4294967295u}};
    o.table = {{"b", "2"}, {"a", "1"}, {"B", "0"}};
    EXPECT_EQ(writeJson(o),
              R"({"text":"\u003ca \u0026 b\u003e \u2028\u2029 \"q\" \\","flag":false,"number":7,)"
              R"("items":[{"name":"dir/x.pak","cRC":4294967295}],"maybe":null,"table":{"B":"0","a":"1","b":"2"}})");
    o.maybe = std::vector<std::string>{};
    o.items.clear();
    EXPECT_NE(writeJson(o).find(R"("items":[],"maybe":[])"), std::string::npos);
}

TEST(JsonRecord, InvalidUtf8IsReplacedNotThrown) {
    Outer o;
    o.text = std::string("bad \xff byte");
    EXPECT_EQ(writeJson(o).substr(0, 22), "{\"text\":\"bad \xEF\xBF\xBD byte\"");
}

TEST(JsonRecord, RoundTrip) {
    Outer o;
    o.text = "round";
    o.flag = true;
    o.number = -42;
    o.items = {{"a", 1}, {"b", 2}};
    o.table = {{"k", "v"}};
    Outer back;
    ASSERT_TRUE(readJsonText(back, writeJson(o), JsonMode::Strict));
    EXPECT_EQ(writeJson(back), writeJson(o));
}

// A key given twice (in any letter case) counts by its later occurrence, and a later null leaves the
// earlier value, alike in every reader: the lenient and strict record readers, the news document
// (first value of its text) and the streaming manifest reader.
TEST(JsonRecord, LaterDuplicateWinsInEveryReader) {
    struct Case {
        const char* members;  // K stands for the key
        const char* want;
    };
    const Case cases[] = {
        {R"("K":"a","K":"b")", "b"},
        {R"("Kx":"a","kx":"b","Kx":"c")", "c"},  // first spelling again, after another spelling
        {R"("kx":"a","kx":null)", "a"},
        {R"("kx":null,"kx":"a")", "a"},
        {R"("KX":"a","kx":"b")", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        // The members use the key in the spellings "K", "Kx", "kx" and "KX"; each reader gets its own
        // key in those spellings (first letter upper, all lower, all upper).
        auto spelled = [&](const std::string& key) {
            std::string upperFirst = key, lower = key, upper = key;
            upperFirst[0] = static_cast<char>(std::toupper(upperFirst[0]));
            for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
            std::string text = c.members;
            auto swap = [&](const std::string& from, const std::string& to) {
                for (size_t at = 0; (at = text.find("\"" + from + "\"", at)) != std::string::npos; at += to.size() + 2)
                    text.replace(at, from.size() + 2, "\"" + to + "\"");
            };
            swap("KX", upper);
            swap("Kx", upperFirst);
            swap("kx", lower);
            swap("K", key);
            return text;
        };
        Outer lenient, strict;
        ASSERT_TRUE(readJsonText(lenient, "{" + spelled("text") + "}", JsonMode::Lenient));
        EXPECT_EQ(lenient.text, c.want);
        ASSERT_TRUE(readJsonText(strict, "{" + spelled("text") + "}", JsonMode::Strict));
        EXPECT_EQ(strict.text, c.want);

        auto news = pickNewsRecord(R"({"default":{"news":[{)" + spelled("title") + R"(}]}} trailing)", "default");
        ASSERT_TRUE(news && news->news && news->news->size() == 1);
        EXPECT_EQ(news->news->at(0).title, c.want);

        auto manifest = readManifest("{" + spelled("version") + R"(,"paks":[]})");
        ASSERT_TRUE(manifest) << manifest.error();
        EXPECT_EQ(manifest->Version, c.want);
    }
}
