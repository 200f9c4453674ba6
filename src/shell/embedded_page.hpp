#pragma once
// The page (frontend/, built by Vite into the build directory) compiled into the executable. The
// file contents live in a read-only section of the program; nothing is copied.
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct EmbeddedFile {
    std::string_view path;  // from the page root, e.g. "/index.html", "/js/app.bundle.js"
    std::string_view mime;  // the Content-Type to serve it with
    std::string_view data;
};

// Every file of the page, sorted by path.
std::span<const EmbeddedFile> embeddedPageFiles();

// The file at exactly `path` (leading slash, no query), or nullptr when the page has none.
const EmbeddedFile* findEmbeddedFile(std::string_view path);

// The start document in `language`: "/index.<language>.html" for "/index.html" when the language
// code is a plain name (letters and '_'); nothing otherwise. The page may lack that document (an
// unknown language): the caller then serves `path` itself.
std::optional<std::string> localisedDocumentPath(std::string_view path, std::string_view language);
