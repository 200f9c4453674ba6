/*
 * Checks how message text from the page is decoded into either a shell request or an operation
 * call, and which failure is given otherwise. Each result is flattened to one string, so a single
 * table covers successes and both kinds of error.
 */
#include "app/page_message.hpp"

#include <gtest/gtest.h>

TEST(PageMessage, DecodingTable) {
    struct Case {
        std::string text;
        std::string want;  // "shell:<name>:<url>", "op:<name>:<args>", or the failure
    };
    // The message object itself counts as one level: 31 nested arrays make 32 and pass, while 32
    // make 33 and fail. The last case is never closed yet must report its depth, so the depth has
    // to be checked before the text is found to be malformed.
    const Case cases[] = {
        {R"({"op":"GetConfig","args":[]})", "op:GetConfig:[]"},
        {R"({"op":"GetConfig"})", "op:GetConfig:[]"},
        {R"({"op":"SetLanguage","args":["en_US",{"x":[1]}]})", R"(op:SetLanguage:["en_US",{"x":[1]}])"},
        {R"({"op":"GetConfig","args":5})", "op:GetConfig:5"},  // the operation table rejects it
        {R"({"shell":"show"})", "shell:show:"},
        {R"({"shell":"openInBrowser","url":"https://example.org/"})", "shell:openInBrowser:https://example.org/"},
        {R"({"op":5})", "malformed message"},
        {R"({"op":null})", "malformed message"},
        {R"({"op":["GetConfig"]})", "malformed message"},
        {R"({"shell":1})", "malformed message"},
        {R"({"shell":null})", "malformed message"},
        {R"({"shell":"openInBrowser","url":5})", "malformed message"},
        {R"({"op":"GetConfig","url":{}})", "malformed message"},
        {R"({"args":[]})", "malformed message"},
        {R"([1])", "malformed message"},
        {R"("text")", "malformed message"},
        {R"({"op":"GetConfig")", "malformed message"},
        {"", "malformed message"},
        {R"({"op":"GetConfig","args":)" + std::string(31, '[') + std::string(31, ']') + "}", "op:GetConfig:" + std::string(31, '[') + std::string(31, ']')},
        {R"({"op":"GetConfig","args":)" + std::string(32, '[') + std::string(32, ']') + "}", "message nested too deeply"},
        // About 200 KB: deep enough to overflow the stack of any code that recurses over it.
        {R"({"op":"GetConfig","args":)" + std::string(100000, '[') + std::string(100000, ']') + "}", "message nested too deeply"},
        {R"({"op":"GetConfig","args":)" + std::string(100000, '[') + "}", "message nested too deeply"},
    };
    for (const auto& c : cases) {
        auto decoded = decodePageMessage(c.text);
        // A failure is looked at first; after that a non-empty shell name marks a shell request,
        // and anything else is an operation.
        std::string got = !decoded                   ? decoded.error()
                          : !decoded->shell.empty() ? "shell:" + decoded->shell + ":" + decoded->url
                                                    : "op:" + decoded->op + ":" + dumpJson(decoded->args);
        // Only the first 80 characters are shown, because some inputs are about 200 KB long.
        EXPECT_EQ(got, c.want) << c.text.substr(0, 80);
    }
}
