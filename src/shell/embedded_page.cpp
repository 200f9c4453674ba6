/*
 * Finds embedded page files by binary search over their sorted paths and builds the name of a
 * language's start document without looking it up.
 */
#include "shell/embedded_page.hpp"

#include <algorithm>

const EmbeddedFile* findEmbeddedFile(std::string_view path) {
    const auto files = embeddedPageFiles();
    const auto it = std::ranges::lower_bound(files, path, {}, &EmbeddedFile::path);
    // lower_bound gives the first path not less than the wanted one, which may be another file's.
    if (it == files.end() || it->path != path) return nullptr;
    return &*it;
}

std::optional<std::string> localisedDocumentPath(std::string_view path, std::string_view language) {
    const bool plain = !language.empty() && std::ranges::all_of(language, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    });
    if (path != "/index.html" || !plain) return std::nullopt;
    return "/index." + std::string(language) + ".html";
}
