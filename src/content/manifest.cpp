#include "content/manifest.hpp"

#include <limits>
#include <variant>

#include "platform/disk.hpp"

bool isContainedName(std::string_view name) {
    if (name.empty()) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    // A drive prefix ("C:") makes a name absolute on Windows.
    if (name.size() >= 2 && name[1] == ':') return false;
    int depth = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    // A name that comes back to the game folder itself names no file in it.
    return depth > 0;
}

namespace {

using Paks = std::vector<std::shared_ptr<GameAsset>>;
// Where the value after a key goes: a field of the record being read, or nowhere (an unknown key).
using Target = std::variant<std::monostate, std::string*, uint32_t*, int64_t*, Paks*>;

template <class R>
Target targetFor(R& record, std::string_view key) {
    Target target;
    std::apply([&](const auto&... f) { ((target.index() == 0 && keyEqualsFold(f.key, key) ? void(target = &(record.*(f.member))) : void()), ...); },
               jsonFields(std::type_identity<R>{}));
    return target;
}

// Streams the document straight into the records (no intermediate tree), by the fields' lists and
// the strict rules: any wrong type ends the reading.
struct ManifestReader : nlohmann::json_sax<json> {
    GameManifest manifest;
    int depth = 0;       // nesting of the document
    int skipping = 0;    // depth of an ignored value being passed over, 0 when none
    bool inPaks = false;
    GameAsset* asset = nullptr;
    Target target;
    Paks paks;
    bool paksSeen = false;
    bool versionSeen = false;  // a text given for the version

    bool skip() {
        target = {};
        return true;
    }
    bool scalar(auto accept) {
        if (skipping) return true;
        if (inPaks && !asset) return false;  // a paks element that is no object
        if (std::holds_alternative<std::monostate>(target)) return depth > 0;
        bool ok = accept();
        target = {};
        return ok;
    }

    bool null() override {
        if (skipping) return true;
        if (inPaks && !asset) return false;
        target = {};
        return depth > 0;
    }
    bool boolean(bool) override {
        return scalar([] { return false; });
    }
    bool number_integer(number_integer_t v) override {
        return scalar([&] {
            if (auto** p = std::get_if<int64_t*>(&target)) return **p = v, true;
            if (auto** p = std::get_if<uint32_t*>(&target)) {
                if (v < 0 || v > std::numeric_limits<uint32_t>::max()) return false;
                return **p = static_cast<uint32_t>(v), true;
            }
            return false;
        });
    }
    bool number_unsigned(number_unsigned_t v) override {
        return scalar([&] {
            if (auto** p = std::get_if<int64_t*>(&target)) {
                if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
                return **p = static_cast<int64_t>(v), true;
            }
            if (auto** p = std::get_if<uint32_t*>(&target)) {
                if (v > std::numeric_limits<uint32_t>::max()) return false;
                return **p = static_cast<uint32_t>(v), true;
            }
            return false;
        });
    }
    bool number_float(number_float_t, const string_t&) override {
        return scalar([] { return false; });
    }
    bool string(string_t& v) override {
        return scalar([&] {
            if (auto** p = std::get_if<std::string*>(&target)) {
                if (*p == &manifest.Version) versionSeen = true;
                return **p = std::move(v), true;
            }
            return false;
        });
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        ++depth;
        if (skipping) return ++skipping, true;
        if (depth == 1) return true;
        if (inPaks && !asset) {
            paks.push_back(std::make_shared<GameAsset>());
            asset = paks.back().get();
            return true;
        }
        if (!std::holds_alternative<std::monostate>(target)) return false;
        skipping = 1;  // the object of an unknown key
        return true;
    }
    bool end_object() override {
        --depth;
        if (skipping) return --skipping, true;
        if (asset) asset = nullptr;
        return true;
    }
    bool start_array(std::size_t) override {
        ++depth;
        if (skipping) return ++skipping, true;
        if (depth == 1) return false;
        if (std::holds_alternative<Paks*>(target) && !inPaks) {
            inPaks = true;
            paksSeen = true;
            paks.clear();
            target = {};
            return true;
        }
        if (!std::holds_alternative<std::monostate>(target)) return false;
        if (inPaks && !asset) return false;  // a paks element that is a list
        skipping = 1;
        return true;
    }
    bool end_array() override {
        --depth;
        if (skipping) return --skipping, true;
        inPaks = false;
        return true;
    }
    bool key(string_t& k) override {
        if (skipping) return true;
        target = asset ? targetFor(*asset, k) : targetFor(manifest, k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

namespace {

Result<GameManifest> readManifestText(std::string_view text, bool release) {
    ManifestReader reader;
    bool ok = false;
    try {
        ok = json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok || reader.depth != 0) return fail("manifest is not readable");
    if (release && !(reader.versionSeen && reader.paksSeen)) return fail("manifest names no version or lists no files");
    if (reader.paksSeen) reader.manifest.Paks = std::move(reader.paks);
    int64_t totalSize = 0;
    for (const auto& asset : reader.manifest.Paks) {
        if (!isContainedName(asset->Name)) return fail("manifest names a file outside the game folder: " + asset->Name);
        // Sizes are added up into the size of an update: each must be a size, and so must the sum.
        if (asset->SizeInBytes < 0) return fail("manifest gives a negative size: " + asset->Name);
        if (__builtin_add_overflow(totalSize, asset->SizeInBytes, &totalSize))
            return fail("manifest sizes add up beyond 64 bits");
    }
    return std::move(reader.manifest);
}

}  // namespace

Result<GameManifest> readManifest(std::string_view text) { return readManifestText(text, false); }
Result<GameManifest> readRemoteManifest(std::string_view text) { return readManifestText(text, true); }

Result<GameManifest> readManifestFile(const std::filesystem::path& file) {
    auto in = platform::openForReading(file);
    if (!in) return fail(in.error());
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    std::string text;
    text.resize(ec ? 0 : size);
    size_t filled = 0;
    for (;;) {
        if (filled == text.size()) text.resize(text.size() + 65536);
        auto n = platform::readSome(*in, text.data() + filled, text.size() - filled);
        if (!n) return fail(n.error() + " " + file.string());
        if (*n == 0) break;
        filled += *n;
    }
    text.resize(filled);
    return readManifest(text);
}

namespace {

// Writes the records straight to text by their field lists, with the same rules as writeJson
// (compact, keys in field order, the same string escapes) but without building a tree: the
// manifest is rewritten about once a second during a download run.
void appendValue(std::string& out, const std::string& v) { out += dumpJson(json(v)); }
void appendValue(std::string& out, int64_t v) { out += std::to_string(v); }
void appendValue(std::string& out, uint32_t v) { out += std::to_string(v); }
template <class R>
    requires JsonRecord<R>
void appendValue(std::string& out, const R& record);
void appendValue(std::string& out, const Paks& list) {
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        if (list[i])
            appendValue(out, *list[i]);
        else
            out += "null";
    }
    out += ']';
}
template <class R>
    requires JsonRecord<R>
void appendValue(std::string& out, const R& record) {
    out += '{';
    bool first = true;
    std::apply(
        [&](const auto&... f) {
            ((out += first ? "\"" : ",\"", first = false, out += f.key, out += "\":", appendValue(out, record.*(f.member))), ...);
        },
        jsonFields(std::type_identity<R>{}));
    out += '}';
}

}  // namespace

std::string encodeManifest(const GameManifest& manifest) {
    std::string out;
    out.reserve(64 + manifest.Paks.size() * 96);
    appendValue(out, manifest);
    return out;
}
