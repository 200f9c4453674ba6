#include "base/json_record.hpp"

bool keyEqualsFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {
// Builds the tree so that a key given twice in one object is read as the text means it: the later
// occurrence replaces the earlier one and takes its place in the key order, and a later null leaves
// the earlier value (null never changes a field). A plain tree would keep the first position with
// the last value, so a record reader going over {"Version":"a","version":"b","Version":"c"} in
// order would end with "b".
struct TreeBuilder : nlohmann::json_sax<json> {
    struct Frame {
        json value;
        std::string key;  // the key this value goes under in the enclosing object
    };
    std::vector<Frame> stack;  // open containers, innermost last
    std::string nextKey;       // the key of the next value in the innermost object
    json root;

    void place(json&& value, std::string&& under) {
        if (stack.empty()) {
            root = std::move(value);
            return;
        }
        json& parent = stack.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return;
        }
        auto it = parent.find(under);
        if (it != parent.end()) {
            if (value.is_null()) return;
            parent.erase(it);
        }
        parent.emplace(std::move(under), std::move(value));
    }
    bool scalar(json&& value) {
        place(std::move(value), std::move(nextKey));
        return true;
    }
    bool open(json&& container) {
        stack.push_back(Frame{std::move(container), std::move(nextKey)});
        return true;
    }
    bool close() {
        Frame frame = std::move(stack.back());
        stack.pop_back();
        place(std::move(frame.value), std::move(frame.key));
        return true;
    }

    bool null() override { return scalar(json(nullptr)); }
    bool boolean(bool v) override { return scalar(json(v)); }
    bool number_integer(number_integer_t v) override { return scalar(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(json(v)); }
    bool string(string_t& v) override { return scalar(json(std::move(v))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        nextKey = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};
}  // namespace

std::optional<json> parseJson(std::string_view text, Trailing trailing) {
    TreeBuilder builder;
    bool ok = false;
    try {
        ok = json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                             trailing == Trailing::Refuse);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok || !builder.stack.empty()) return std::nullopt;
    return std::move(builder.root);
}

std::string dumpJson(const json& value) {
    std::string raw = value.dump(-1, ' ', false, json::error_handler_t::replace);
    // These characters can only stand inside strings in JSON text, so a plain pass is exact.
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
            out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else
            out += c;
    }
    return out;
}
