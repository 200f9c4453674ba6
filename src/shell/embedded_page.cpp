#include "shell/embedded_page.hpp"

#include <algorithm>

const EmbeddedFile* findEmbeddedFile(std::string_view path) {
    const auto files = embeddedPageFiles();
    const auto it = std::ranges::lower_bound(files, path, {}, &EmbeddedFile::path);
    if (it == files.end() || it->path != path) return nullptr;
    return &*it;
}
