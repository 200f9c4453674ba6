/*
 * Checks the table of embedded page files from three sides. It first pins the lookup, which
 * answers an exact path or nullptr, then the table itself, which is sorted by path with each entry
 * reachable under its own. The later tests tie the table to what it is made from: the page folder
 * on disk, and the start documents of ten languages, whose path is worked out first and then
 * looked up.
 */
#include "shell/embedded_page.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

TEST(EmbeddedPage, HoldsTheDocumentAndTheBundle) {
    const EmbeddedFile* index = findEmbeddedFile("/index.html");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->mime, "text/html; charset=utf-8");
    EXPECT_NE(index->data.find("/js/app.bundle.js"), std::string_view::npos);

    const EmbeddedFile* bundle = findEmbeddedFile("/js/app.bundle.js");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->mime, "text/javascript; charset=utf-8");
    EXPECT_FALSE(bundle->data.empty());
    // The styles are in the document (the build puts them there): no style sheet is served.
    for (const EmbeddedFile& file : embeddedPageFiles()) EXPECT_FALSE(file.path.ends_with(".css")) << file.path;
}

TEST(EmbeddedPage, FindsOnlyExactPaths) {
    // Near misses: "/index.htm" stops one character short, "/js" is the folder of a real file, and
    // "/index.html?x=1" carries a query that the lookup does not strip.
    for (std::string_view path : {"", "/", "index.html", "/index.htm", "/index.html?x=1", "/js", "/zzz"})
        EXPECT_EQ(findEmbeddedFile(path), nullptr) << path;
}

TEST(EmbeddedPage, EveryFileIsFoundUnderItsOwnPath) {
    const auto files = embeddedPageFiles();
    EXPECT_TRUE(std::ranges::is_sorted(files, {}, &EmbeddedFile::path));
    for (const EmbeddedFile& file : files) {
        EXPECT_TRUE(file.path.starts_with('/')) << file.path;
        // Compares addresses, not contents: of two entries with the same path the lookup can
        // return just one, so the other fails here, although the sort check lets equal neighbours
        // through.
        EXPECT_EQ(findEmbeddedFile(file.path), &file);
    }
}

// Every file of the built page is embedded byte for byte (the media files are binary).
TEST(EmbeddedPage, MatchesTheBuiltPageOnDisk) {
    namespace fs = std::filesystem;
    const fs::path dist = LAUNCHER_PAGE_DIST;
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        ++count;
        // The path below dist with forward slashes and a leading one: js/app.bundle.js becomes
        // "/js/app.bundle.js".
        const std::string path = "/" + entry.path().lexically_relative(dist).generic_string();
        const EmbeddedFile* file = findEmbeddedFile(path);
        ASSERT_NE(file, nullptr) << path;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(file->data.size(), bytes.size()) << path;
        EXPECT_TRUE(file->data == bytes) << path;
    }
    // The loop shows that each file on disk is embedded; equal counts then rule out entries with
    // no file behind them.
    EXPECT_EQ(embeddedPageFiles().size(), count);
}

// One start document per page language, each with the bundle; names that are no plain language
// code never reach the file lookup.
TEST(EmbeddedPage, ServesTheStartDocumentInTheLanguage) {
    for (std::string_view lang : {"zh_CN", "zh_TW", "en_US", "ja_JP", "ko_KR", "es_ES", "fr_FR", "th_TH", "id_ID", "de_DE"}) {
        const auto path = localisedDocumentPath("/index.html", lang);
        ASSERT_TRUE(path) << lang;
        const EmbeddedFile* document = findEmbeddedFile(*path);
        ASSERT_NE(document, nullptr) << *path;
        EXPECT_NE(document->data.find("/js/app.bundle.js"), std::string_view::npos) << *path;
    }
    EXPECT_EQ(localisedDocumentPath("/index.html", "de_DE"), "/index.de_DE.html");
    for (std::string_view lang : {"", "../x", "en/US", "en.US", "en US"})
        EXPECT_FALSE(localisedDocumentPath("/index.html", lang)) << lang;
    EXPECT_FALSE(localisedDocumentPath("/js/app.bundle.js", "en_US"));
}
