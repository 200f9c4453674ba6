/*
 * Copies a range between two open files through one reused block of memory, using the positioned
 * reads and writes that each system supplies.
 */
#include <algorithm>
#include <memory>

#include "platform/file_ranges.hpp"

namespace platform {

Status copyRangeThroughBuffer(File& from, int64_t fromOffset, File& to, int64_t toOffset, int64_t size) {
    if (size <= 0) return {};
    constexpr size_t kBlock = 1 << 20;
    auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
    for (int64_t done = 0; done < size;) {
        // The last block may be short: 2.5 MiB is copied as 1, 1 and 0.5 MiB.
        auto chunk = static_cast<size_t>(std::min<int64_t>(size - done, kBlock));
        if (auto read = readExactlyAt(from, buffer.get(), chunk, fromOffset + done); !read) return read;
        if (auto written = writeAt(to, buffer.get(), chunk, toOffset + done); !written) return written;
        done += static_cast<int64_t>(chunk);
    }
    return {};
}

}  // namespace platform
