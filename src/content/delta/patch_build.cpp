#include "content/delta/patch_build.hpp"

#include "base/crc32.hpp"
#include "platform/file_ranges.hpp"

namespace {

// Fetched pieces first: they are few and small, and a server without ranges is found out before
// the copies are made.
Result<PatchResult> fill(const PatchPlan& plan, platform::File& old, platform::File& out, const RangeFetch& fetch) {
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
    for (const auto& piece : plan.pieces) {
        if (piece.fetched()) continue;
        // The old copy changed since the plan (or cannot be read): fetching the file whole is left.
        if (auto copied = platform::copyRange(old, piece.source, out, piece.offset, piece.length); !copied) {
            result.why = "old copy: " + copied.error();
            return result;
        }
    }
    result.end = PatchEnd::Replaced;
    return result;
}

}  // namespace

Result<PatchResult> buildPatch(const PatchPlan& plan, const std::filesystem::path& oldFile,
                               const std::filesystem::path& partial, const std::filesystem::path& target,
                               const RangeFetch& fetch) {
    auto dropPartial = [&](auto outcome) {
        (void)platform::removeFile(partial);
        return outcome;
    };
    auto old = platform::openForReading(oldFile);
    if (!old) return fail(old.error());
    auto out = platform::openTruncated(partial, 0755);
    if (!out) return fail(out.error());
    if (auto sized = platform::setLength(*out, plan.fileSize); !sized) return dropPartial(fail(sized.error()));
    auto filled = fill(plan, *old, *out, fetch);
    auto closed = platform::closeFile(*out);
    (void)platform::closeFile(*old);
    if (!filled) return dropPartial(filled);
    if (!closed) return dropPartial(fail(closed.error()));
    if (filled->end != PatchEnd::Replaced) return dropPartial(filled);
    auto crc = calcCRC32(partial);
    if (!crc) return dropPartial(fail(crc.error()));
    if (*crc != plan.fileCrc) {
        filled->end = PatchEnd::WholeFileNeeded;
        filled->why = "the patched file has the wrong CRC-32";
        return dropPartial(filled);
    }
    if (auto renamed = platform::renameOver(partial, target); !renamed) return dropPartial(fail(renamed.error()));
    return filled;
}
