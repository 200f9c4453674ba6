// copyRange: when the system refuses to copy inside the kernel (or cannot, between file systems),
// the bytes still arrive, through a buffer, from where the kernel stopped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/disk.hpp"
#include "platform/file_ranges.hpp"
#include "support/patterned_content.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

struct KernelCopiesRefused {
    KernelCopiesRefused(int error, int64_t after) { platform::refuseKernelCopies(error, after); }
    ~KernelCopiesRefused() { platform::refuseKernelCopies(0); }
};

constexpr int64_t MiB = 1 << 20;

// Copies size bytes of from at fromOffset into to (given bytes of its own first) at toOffset, and
// checks the result byte for byte: the copied range, and the destination's bytes around it.
void expectCopied(const fs::path& from, const fs::path& to, int64_t fromOffset, int64_t toOffset, int64_t size) {
    const std::string source = readText(from);
    const std::string before = patternedContent(static_cast<size_t>(toOffset + size + 100), 9);
    auto in = platform::openForReading(from);
    auto out = platform::openTruncated(to, 0644);
    ASSERT_TRUE(in && out);
    ASSERT_TRUE(platform::writeAt(*out, before.data(), before.size(), 0));
    ASSERT_TRUE(platform::copyRange(*in, fromOffset, *out, toOffset, size));
    ASSERT_TRUE(platform::closeFile(*out));
    std::string expected = before;
    expected.replace(static_cast<size_t>(toOffset), static_cast<size_t>(size), source, static_cast<size_t>(fromOffset),
                     static_cast<size_t>(size));
    const std::string got = readText(to);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "first difference at " << std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
}

}  // namespace

TEST(CopyRange, RefusedKernelCopiesFallBackToTheBufferFromWhereTheyStopped) {
    TempDir dir;
    writeText(dir / "from", patternedContent(static_cast<size_t>(3 * MiB + 4321)));
    // Offsets off every boundary; the size spans several buffers and ends inside one.
    const int64_t fromOffset = 7, toOffset = MiB + 3, size = 2 * MiB + MiB / 2 + 17;
    struct Case {
        int error;
        int64_t after;  // bytes the kernel copies before it refuses
    };
    for (Case c : {Case{EXDEV, 0}, Case{ENOSYS, 0}, Case{EINVAL, 0}, Case{EOPNOTSUPP, 0}, Case{EXDEV, MiB + 5}}) {
        SCOPED_TRACE(std::string(std::strerror(c.error)) + " after " + std::to_string(c.after));
        KernelCopiesRefused refused(c.error, c.after);
        expectCopied(dir / "from", dir / "to", fromOffset, toOffset, size);
    }
}

TEST(CopyRange, OtherRefusalsAndAShortSourceFail) {
    TempDir dir;
    writeText(dir / "from", patternedContent(static_cast<size_t>(2 * MiB)));
    auto in = platform::openForReading(dir / "from");
    auto out = platform::openTruncated(dir / "to", 0644);
    ASSERT_TRUE(in && out);
    {
        // An error that says nothing about the copy's way is the copy's failure.
        KernelCopiesRefused refused(EIO, 0);
        EXPECT_FALSE(platform::copyRange(*in, 0, *out, 0, MiB));
    }
    // A source that ends first fails, in the kernel and through the buffer alike.
    EXPECT_FALSE(platform::copyRange(*in, MiB, *out, 0, MiB + 1));
    KernelCopiesRefused refused(EXDEV, MiB / 2);
    EXPECT_FALSE(platform::copyRange(*in, MiB, *out, 0, MiB + 1));
}

TEST(CopyRange, BetweenFileSystems) {
    // The system's memory file system beside the temporary folder, where the two differ.
    const fs::path shared = "/dev/shm";
    struct stat a {}, b {};
    TempDir dir;
    if (::stat(shared.c_str(), &a) != 0 || ::stat(dir.path.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system here";
    struct Removed {
        fs::path file;
        ~Removed() { fs::remove(file); }
    } from{shared / ("copy-range-" + std::to_string(::getpid()))};
    writeText(from.file, patternedContent(static_cast<size_t>(2 * MiB + 99)));
    expectCopied(from.file, dir / "to", 11, 5, 2 * MiB + 80);
    expectCopied(dir / "to", from.file, 3, MiB, MiB + 7);
}
