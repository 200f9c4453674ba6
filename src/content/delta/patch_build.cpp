#include "content/delta/patch_build.hpp"

#include <memory>

#include "base/crc32.hpp"
#include "platform/file_ranges.hpp"

namespace {

constexpr int64_t kBlock = 1 << 20;

// Fetched pieces first: they are few and small, and a server without ranges is found out before
// the copies are made.
Result<PatchResult> fetchPieces(const PatchPlan& plan, platform::File& out, const RangeFetch& fetch) {
    PatchResult result;
    for (const auto& piece : plan.pieces) {
        if (!piece.fetched()) continue;
        int64_t at = piece.offset, end = piece.offset + piece.length;
        auto answer = fetch(piece.offset, piece.length, [&](const char* data, size_t size) -> Status {
            if (static_cast<int64_t>(size) > end - at) return fail("range answer longer than asked");
            if (auto written = platform::writeAt(out, data, size, at); !written) return written;
            at += static_cast<int64_t>(size);
            result.fetchedBytes += static_cast<int64_t>(size);
            return {};
        });
        if (!answer) return fail(answer.error());
        if (*answer == RangeAnswer::NotSupported) {
            result.why = "the server does not serve ranges";
            return result;
        }
        if (at != end) return fail("range answer shorter than asked");
    }
    result.end = PatchEnd::Replaced;
    return result;
}

// Then one pass over the new file in order: copied pieces are read from the old copy and written,
// fetched ones read back, and the CRC-32 of the whole file is taken on the way. The old copy may
// have changed since the plan (or be unreadable): then only fetching the file whole is left.
Result<uint32_t> copyPieces(const PatchPlan& plan, platform::File& old, platform::File& out, std::string& oldTrouble) {
    auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
    uint32_t crc = 0;
    for (const auto& piece : plan.pieces) {
        for (int64_t done = 0; done < piece.length;) {
            auto size = static_cast<size_t>(std::min(kBlock, piece.length - done));
            if (piece.fetched()) {
                if (auto read = platform::readExactlyAt(out, buffer.get(), size, piece.offset + done); !read) return fail(read.error());
            } else {
                if (auto read = platform::readExactlyAt(old, buffer.get(), size, piece.source + done); !read) {
                    oldTrouble = "old copy: " + read.error();
                    return 0;
                }
                if (auto written = platform::writeAt(out, buffer.get(), size, piece.offset + done); !written)
                    return fail(written.error());
            }
            crc = crc32Update(crc, buffer.get(), size);
            done += static_cast<int64_t>(size);
        }
    }
    return crc;
}

}  // namespace

Result<PatchResult> buildPatch(const PatchPlan& plan, const std::filesystem::path& oldFile,
                               const std::filesystem::path& partial, const std::filesystem::path& target,
                               const RangeFetch& fetch) {
    auto dropPartial = [&](Result<PatchResult> outcome) {
        (void)platform::removeFile(partial);
        return outcome;
    };
    auto old = platform::openForReading(oldFile);
    if (!old) return fail(old.error());
    auto out = platform::openTruncated(partial, 0755);
    if (!out) return fail(out.error());
    if (auto sized = platform::setLength(*out, plan.fileSize); !sized) return dropPartial(fail(sized.error()));
    auto result = fetchPieces(plan, *out, fetch);
    if (!result || result->end != PatchEnd::Replaced) return dropPartial(result);
    std::string oldTrouble;
    auto crc = copyPieces(plan, *old, *out, oldTrouble);
    auto closed = platform::closeFile(*out);
    (void)platform::closeFile(*old);
    if (!crc) return dropPartial(fail(crc.error()));
    if (!closed) return dropPartial(fail(closed.error()));
    if (!oldTrouble.empty() || *crc != plan.fileCrc) {
        result->end = PatchEnd::WholeFileNeeded;
        result->why = oldTrouble.empty() ? "the patched file has the wrong CRC-32" : oldTrouble;
        return dropPartial(result);
    }
    if (auto renamed = platform::renameOver(partial, target); !renamed) return dropPartial(fail(renamed.error()));
    return result;
}
