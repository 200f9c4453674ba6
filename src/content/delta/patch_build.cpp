#include "content/delta/patch_build.hpp"

#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "base/crc32.hpp"
#include "content/file_hash.hpp"
#include "content/partial.hpp"
#include "platform/file_ranges.hpp"

namespace {

constexpr int64_t kBlock = 1 << 20;

// Fetched pieces first: they are few and small, and a server without ranges is found out before
// the copies are made. Each piece's CRC-32 is taken as its bytes arrive.
Result<PatchResult> fetchPieces(const PatchPlan& plan, std::vector<uint32_t>& crcs, platform::File& out,
                                const RangeFetch& fetch, const std::function<void()>& firstArrived) {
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
        firstArrived();
    }
    result.end = PatchEnd::Replaced;
    return result;
}

// The old copy is as the plan read it: the copies are made inside the system, and the file's
// CRC-32 is combined from the pieces'. Answers false when the old copy changed on the way, a copy
// failed, or cancel was set (checked between steps of kCopyStep bytes).
bool copyKnownPieces(const PatchPlan& plan, std::vector<uint32_t>& crcs, platform::File& old, platform::File& out,
                     const std::atomic<bool>& cancel) {
    constexpr int64_t kCopyStep = 64 << 20;
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const auto& piece = plan.pieces[i];
        if (piece.fetched()) continue;
        for (int64_t done = 0; done < piece.length; done += kCopyStep) {
            if (cancel) return false;
            const int64_t step = std::min(kCopyStep, piece.length - done);
            if (!platform::copyRange(old, piece.source + done, out, piece.offset + done, step)) return false;
        }
        crcs[i] = piece.crc;
    }
    auto stamp = platform::fileStamp(old);
    return stamp && *stamp == plan.oldStamp;
}

// The old copy may have changed since the plan (or be unreadable): one pass over the new file in
// order, copied pieces read from the old copy and written, fetched ones read back, the CRC-32 taken
// on the way. A short or unreadable old copy leaves only fetching the file whole.
Result<uint32_t> copyAndReadPieces(const PatchPlan& plan, platform::File& old, platform::File& out,
                                   std::string& oldTrouble, FileHash* hash) {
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
            if (hash) hash->add(buffer.get(), size);
            done += static_cast<int64_t>(size);
        }
    }
    return crc;
}

}  // namespace

Result<PatchTarget> patchTargetOf(const std::filesystem::path& file) {
    auto folder = platform::openFolderBelow(file.parent_path(), "", 0755);
    if (!folder) return fail(folder.error());
    const auto name = file.filename().string();
    return PatchTarget{std::move(*folder), name + kPartialSuffix, name};
}

Result<PatchResult> buildPatch(const PatchPlan& plan, const std::filesystem::path& oldFile, const PatchTarget& target,
                               const RangeFetch& fetch, const std::string* hash) {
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
    // While the old copy is as planned, its pieces are copied on a second thread as the ranges
    // arrive, from the moment the first range came as asked (a server without ranges is found out
    // before anything is copied).
    auto stamp = platform::fileStamp(*old);
    const bool asPlanned = !hash && stamp && *stamp == plan.oldStamp;
    std::atomic<bool> cancel = false;
    std::future<bool> copies;
    auto startCopies = [&] {
        if (asPlanned && !copies.valid())
            copies = std::async(std::launch::async, [&] { return copyKnownPieces(plan, crcs, *old, *out, cancel); });
    };
    auto result = fetchPieces(plan, crcs, *out, fetch, startCopies);
    if (!result || result->end != PatchEnd::Replaced) {
        cancel = true;
        if (copies.valid()) copies.wait();
        return dropPartial(result);
    }
    startCopies();
    std::string oldTrouble;
    FileHash contentHash;
    Result<uint32_t> crc = 0;
    if (copies.valid() && copies.get()) {
        for (size_t i = 0; i < plan.pieces.size(); ++i) *crc = crc32Combine(*crc, crcs[i], plan.pieces[i].length);
    } else {
        crc = copyAndReadPieces(plan, *old, *out, oldTrouble, hash ? &contentHash : nullptr);
    }
    auto closed = platform::closeFile(*out);
    (void)platform::closeFile(*old);
    if (!crc) return dropPartial(fail(crc.error()));
    if (!closed) return dropPartial(fail(closed.error()));
    if (!oldTrouble.empty() || *crc != plan.fileCrc) {
        result->end = PatchEnd::WholeFileNeeded;
        result->why = oldTrouble.empty() ? "the patched file has the wrong CRC-32" : oldTrouble;
        return dropPartial(result);
    }
    if (hash && toHex(contentHash.digest()) != *hash) {
        result->end = PatchEnd::WholeFileNeeded;
        result->why = "the patched file has the wrong hash (release index)";
        return dropPartial(result);
    }
    if (auto renamed = platform::renameIn(target.folder, target.partName, target.finalName); !renamed)
        return dropPartial(fail(renamed.error()));
    return result;
}
