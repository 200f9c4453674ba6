/*
 * Turns JSON text into version notes through the field lists of the records; the embedded text
 * takes the same route as a given one, so both fail in the same way.
 */
#include "base/log.hpp"
#include "info/services.hpp"

namespace {
// The notes shipped with this launcher version.
constexpr const char* kVersionNotes = R"json({"info":{"1.1.41":{
"default":{"date":"2022-08-03","content":""},
"mainland":{"date":"2023-07-13","content":""},
"zh_CN":{"date":"2022-08-03","content":""},
"zh_TW":{"date":"2022-08-03","content":""},
"en_US":{"date":"03/08/2022","content":""},
"ja_JP":{"date":"2022-08-03","content":""},
"ko_KR":{"date":"2022-08-03","content":""},
"es_ES":{"date":"03/08/2022","content":""},
"fr_FR":{"date":"03/08/2022","content":""},
"th_TH":{"date":"03/08/2022","content":""},
"id_ID":{"date":"03/08/2022","content":""},
"de_DE":{"date":"03.08.2022","content":""}}}})json";
}  // namespace

std::optional<VersionJson> readVersionNotes(const std::string& text) {
    VersionJson notes;
    // The record leaves this function only after a successful read, so a caller gets nullopt
    // rather than notes filled halfway.
    if (!readJsonText(notes, text, JsonMode::Strict)) {
        logLine("日志信息解析错误");
        return std::nullopt;
    }
    return notes;
}

std::optional<VersionJson> getVersionInfo() { return readVersionNotes(kVersionNotes); }
