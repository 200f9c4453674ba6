#pragma once
// Records bound to JSON by one field list each. The list drives both reading and writing:
//
//   struct Banner { std::string img; std::string link; };
//   inline auto jsonFields(std::type_identity<Banner>) {
//       return std::tuple{field("img", &Banner::img), field("link", &Banner::link)};
//   }
//
// Reading goes over a record that already holds its defaults: a key sets its field, an absent or
// null key leaves it, keys match without regard to ASCII letter case, unknown keys are ignored and a
// later duplicate wins. Lenient reading lets a wrong-typed value leave only its own field; strict
// reading makes the whole document unreadable instead. Writing is compact, keys in field order.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

using json = nlohmann::ordered_json;

template <class R, class T>
struct JsonField {
    std::string_view key;
    T R::*member;
};

template <class R, class T>
constexpr JsonField<R, T> field(std::string_view key, T R::*member) { return {key, member}; }

template <class R>
concept JsonRecord = requires { jsonFields(std::type_identity<R>{}); };

enum class JsonMode { Lenient, Strict };

bool keyEqualsFold(std::string_view a, std::string_view b);

enum class Trailing { Refuse, Ignore };

// Parses text; nullopt when it is not well-formed JSON. Trailing data after the value makes the text
// unreadable, or with Trailing::Ignore is not looked at. Of a key repeated in one object the later
// occurrence counts, except that a later null leaves the earlier value.
std::optional<json> parseJson(std::string_view text, Trailing trailing = Trailing::Refuse);

// Compact text with <, >, &, U+2028 and U+2029 escaped inside strings; invalid UTF-8 is replaced.
std::string dumpJson(const json& value);

// ---- reading ---------------------------------------------------------------------------------

template <class R>
    requires JsonRecord<R>
bool readRecord(R& record, const json& object, JsonMode mode);

inline bool readValue(std::string& out, const json& j, JsonMode) {
    if (!j.is_string()) return false;
    out = j.get_ref<const std::string&>();
    return true;
}
inline bool readValue(bool& out, const json& j, JsonMode) {
    if (!j.is_boolean()) return false;
    out = j.get<bool>();
    return true;
}
inline bool readValue(int64_t& out, const json& j, JsonMode) {
    if (j.is_number_unsigned()) {
        auto v = j.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        out = static_cast<int64_t>(v);
        return true;
    }
    if (!j.is_number_integer()) return false;
    out = j.get<int64_t>();
    return true;
}
inline bool readValue(uint32_t& out, const json& j, JsonMode) {
    if (j.is_number_unsigned()) {
        auto v = j.get<uint64_t>();
        if (v > std::numeric_limits<uint32_t>::max()) return false;
        out = static_cast<uint32_t>(v);
        return true;
    }
    if (!j.is_number_integer()) return false;
    auto v = j.get<int64_t>();
    if (v < 0 || v > std::numeric_limits<uint32_t>::max()) return false;
    out = static_cast<uint32_t>(v);
    return true;
}
template <class R>
    requires JsonRecord<R>
bool readValue(R& out, const json& j, JsonMode mode) {
    if (!j.is_object()) return false;
    return readRecord(out, j, mode);
}
template <class T>
bool readValue(std::shared_ptr<T>& out, const json& j, JsonMode mode) {
    if (j.is_null()) return false;
    auto item = std::make_shared<T>();
    if (!readValue(*item, j, mode)) return false;
    out = std::move(item);
    return true;
}
// A list element that is null or of the wrong type makes the whole list unreadable.
template <class T>
bool readValue(std::vector<T>& out, const json& j, JsonMode mode) {
    if (!j.is_array()) return false;
    std::vector<T> items;
    items.reserve(j.size());
    for (const auto& element : j) {
        if (element.is_null()) return false;
        T item{};
        if (!readValue(item, element, mode)) return false;
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return true;
}
template <class T>
bool readValue(std::optional<T>& out, const json& j, JsonMode mode) {
    T value{};
    if (!readValue(value, j, mode)) return false;
    out = std::move(value);
    return true;
}
template <class T>
bool readValue(std::map<std::string, T>& out, const json& j, JsonMode mode) {
    if (!j.is_object()) return false;
    std::map<std::string, T> items;
    for (const auto& [key, element] : j.items()) {
        T item{};
        if (!element.is_null() && !readValue(item, element, mode)) return false;
        items[key] = std::move(item);
    }
    out = std::move(items);
    return true;
}

template <class R>
    requires JsonRecord<R>
bool readRecord(R& record, const json& object, JsonMode mode) {
    if (!object.is_object()) return false;
    bool ok = true;
    auto fields = jsonFields(std::type_identity<R>{});
    for (const auto& [key, value] : object.items()) {
        if (value.is_null()) continue;
        std::apply(
            [&](const auto&... f) {
                bool matched = false;
                auto one = [&](const auto& fld) {
                    if (matched || !keyEqualsFold(fld.key, key)) return;
                    matched = true;
                    auto candidate = record.*(fld.member);
                    if (readValue(candidate, value, mode))
                        record.*(fld.member) = std::move(candidate);
                    else
                        ok = false;
                };
                (one(f), ...);
            },
            fields);
        if (!ok && mode == JsonMode::Strict) return false;
    }
    return mode == JsonMode::Lenient || ok;
}

// Reads a JSON text over the record. Lenient: text that is not JSON (or not an object) changes
// nothing and answers false; wrong-typed values leave their own fields. Strict: any wrong type
// answers false and leaves the record untouched.
template <class R>
    requires JsonRecord<R>
bool readJsonText(R& record, std::string_view text, JsonMode mode) {
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_object()) return false;
    R candidate = record;
    if (!readRecord(candidate, *parsed, mode)) return false;
    record = std::move(candidate);
    return true;
}

// ---- writing ---------------------------------------------------------------------------------

inline json toJson(const std::string& v) { return v; }
inline json toJson(bool v) { return v; }
inline json toJson(int64_t v) { return v; }
inline json toJson(uint32_t v) { return v; }
template <class R>
    requires JsonRecord<R>
json toJson(const R& record);
template <class T>
json toJson(const std::shared_ptr<T>& v) { return v ? toJson(*v) : json(nullptr); }
template <class T>
json toJson(const std::vector<T>& list) {
    json out = json::array();
    for (const auto& item : list) out.push_back(toJson(item));
    return out;
}
// An optional list that was never filled is written as null.
template <class T>
json toJson(const std::optional<T>& v) { return v ? toJson(*v) : json(nullptr); }
// Keys of a map come in ascending byte order.
template <class T>
json toJson(const std::map<std::string, T>& map) {
    json out = json::object();
    for (const auto& [key, value] : map) out[key] = toJson(value);
    return out;
}
template <class R>
    requires JsonRecord<R>
json toJson(const R& record) {
    json out = json::object();
    std::apply([&](const auto&... f) { ((out[std::string(f.key)] = toJson(record.*(f.member))), ...); },
               jsonFields(std::type_identity<R>{}));
    return out;
}

template <class T>
std::string writeJson(const T& value) { return dumpJson(toJson(value)); }
