// Files the host creates beside files the user may have placed: a planted link is never written through.
#include <gtest/gtest.h>

#include "platform/disk.hpp"
#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

TEST(CreatedFiles, PlantedLinkIsNotWrittenThrough) {
    TempDir dir;
    writeText(dir / "outside", "precious");

    // The manifest's temporary file: a link in its place is replaced by a new file.
    fs::create_symlink(dir / "outside", dir / "manifest.json.tmp");
    EXPECT_TRUE(platform::replaceFile(dir / "manifest.json", "{}", 0755));
    EXPECT_EQ(readText(dir / "manifest.json"), "{}");
    EXPECT_FALSE(fs::is_symlink(dir / "manifest.json"));

    // The downloaded launcher (".new"): a link in its place fails.
    fs::create_symlink(dir / "outside", dir / ".launcher.new");
    EXPECT_FALSE(platform::writeFile(dir / ".launcher.new", "new launcher", 0755, platform::Links::Refuse));
    EXPECT_EQ(readText(dir / "outside"), "precious");
}
