#include "content/manifest.hpp"

#include "platform/platform.hpp"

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

Result<GameManifest> readManifest(std::string_view text) {
    GameManifest manifest;
    if (!readJsonText(manifest, text, JsonMode::Strict)) return fail("manifest is not readable");
    for (const auto& asset : manifest.Paks) {
        if (!isContainedName(asset->Name)) return fail("manifest names a file outside the game folder: " + asset->Name);
    }
    return manifest;
}

Result<GameManifest> readManifestFile(const std::filesystem::path& file) {
    auto text = platform::readFile(file);
    if (!text) return fail(text.error());
    return readManifest(*text);
}

std::string encodeManifest(const GameManifest& manifest) { return writeJson(manifest); }
