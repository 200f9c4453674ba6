#include "content/delta/patch_build.hpp"

#include <memory>

#include "base/crc32.hpp"
#include "content/partial.hpp"
#include "platform/file_ranges.hpp"

namespace {

constexpr int64_t kBlock = 1 << 20;

// Fetched pieces first: they are few and small, and a server without ranges is found out before
// the copies are made. Each piece's CRC-32 is taken as its bytes arrive.
Result<PatchResult> fetchPieces(const PatchPlan& plan, std::vector<uint32_t>& crcs, platform::File& out,
                                const RangeFetch& fetch) {
    PatchResult result;
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const auto& piece = plan.pieces[i];
        if (!piece.fetched()) continue;
        int64_t at = piece.offset, end = piece.offset + piece.length;
        uint32_t crc = 0;
        auto answer = fetch(piece.offset, piece.length, [&](const char* data, size_t size) -> Status {
            if (static_cast<int64_t>(size) > end - at) return fail("range answer longer than asked");
            if (auto written = platform::writeAt(out, data, size, at); !written) return written;
            crc = crc32Update(crc, data, size);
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
        crcs[i] = crc;
    }
    result.end = PatchEnd::Replaced;
    return result;
}

// The old copy is as the plan read it: the copies are made inside the system, and the file's
// CRC-32 is combined from the pieces'. Answers false when the old copy changed on the way.
Result<bool> copyKnownPieces(const PatchPlan& plan, std::vector<uint32_t>& crcs, platform::File& old,
                             platform::File& out) {
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const auto& piece = plan.pieces[i];
        if (piece.fetched()) continue;
        if (auto copied = platform::copyRange(old, piece.source, out, piece.offset, piece.length); !copied) return false;
        crcs[i] = piece.crc;
    }
    auto stamp = platform::fileStamp(old);
    return stamp && *stamp == plan.oldStamp;
}

// The old copy may have changed since the plan (or be unreadable): one pass over the new file in
// order, copied pieces read from the old copy and written, fetched ones read back, the CRC-32 taken
// on the way. A short or unreadable old copy leaves only fetching the file whole.
Result<uint32_t> copyAndReadPieces(const PatchPlan& plan, platform::File& old, platform::File& out,
                                   std::string& oldTrouble) {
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

Result<uint32_t> copyPieces(const PatchPlan& plan, std::vector<uint32_t>& crcs, platform::File& old,
                            platform::File& out, std::string& oldTrouble) {
    auto stamp = platform::fileStamp(old);
    if (stamp && *stamp == plan.oldStamp) {
        auto known = copyKnownPieces(plan, crcs, old, out);
        if (!known) return fail(known.error());
        if (*known) {
            uint32_t crc = 0;
            for (size_t i = 0; i < plan.pieces.size(); ++i) crc = crc32Combine(crc, crcs[i], plan.pieces[i].length);
            return crc;
        }
    }
    return copyAndReadPieces(plan, old, out, oldTrouble);
}

}  // namespace

Result<PatchTarget> patchTargetOf(const std::filesystem::path& file) {
    auto folder = platform::openFolderBelow(file.parent_path(), "", 0755);
    if (!folder) return fail(folder.error());
    const auto name = file.filename().string();
    return PatchTarget{std::move(*folder), name + kPartialSuffix, name};
}

Result<PatchResult> buildPatch(const PatchPlan& plan, const std::filesystem::path& oldFile, const PatchTarget& target,
                               const RangeFetch& fetch) {
    auto dropPartial = [&](Result<PatchResult> outcome) {
        (void)platform::removeIn(target.folder, target.partName);
        return outcome;
    };
    auto old = platform::openForReading(oldFile);
    if (!old) return fail(old.error());
    auto out = platform::openFileIn(target.folder, target.partName, true, 0755);
    if (!out) return fail(out.error());
    if (auto sized = platform::setLength(*out, plan.fileSize); !sized) return dropPartial(fail(sized.error()));
    std::vector<uint32_t> crcs(plan.pieces.size(), 0);
    auto result = fetchPieces(plan, crcs, *out, fetch);
    if (!result || result->end != PatchEnd::Replaced) return dropPartial(result);
    std::string oldTrouble;
    auto crc = copyPieces(plan, crcs, *old, *out, oldTrouble);
    auto closed = platform::closeFile(*out);
    (void)platform::closeFile(*old);
    if (!crc) return dropPartial(fail(crc.error()));
    if (!closed) return dropPartial(fail(closed.error()));
    if (!oldTrouble.empty() || *crc != plan.fileCrc) {
        result->end = PatchEnd::WholeFileNeeded;
        result->why = oldTrouble.empty() ? "the patched file has the wrong CRC-32" : oldTrouble;
        return dropPartial(result);
    }
    if (auto renamed = platform::renameIn(target.folder, target.partName, target.finalName); !renamed)
        return dropPartial(fail(renamed.error()));
    return result;
}
