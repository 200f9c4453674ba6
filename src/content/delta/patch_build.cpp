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
// the copies are made. They are asked for together and arrive in any order, each written at its
// place in the file as its bytes come (nothing is held in memory), its CRC-32 taken on the way.
// firstArrived is called each time a piece is whole.
Result<PatchResult> fetchPieces(const PatchPlan& plan, std::vector<uint32_t>& crcs, platform::File& out,
                                const RangeFetch& fetch, const std::function<void()>& firstArrived) {
    PatchResult result;
    struct Fetching {
        size_t piece;
        int64_t at, end;
        uint32_t crc = 0;
    };
    std::vector<ByteRange> ranges;
    std::vector<Fetching> fetching;
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const auto& piece = plan.pieces[i];
        if (!piece.fetched()) continue;
        ranges.push_back({piece.offset, piece.length});
        fetching.push_back({i, piece.offset, piece.offset + piece.length});
    }
    if (ranges.empty()) {
        result.end = PatchEnd::Replaced;
        return result;
    }
    bool tooLong = false;  // an answer went on past its range: nothing of it is written there
    auto answer = fetch(ranges, [&](size_t range, const char* data, size_t size) -> Status {
        if (range >= fetching.size()) return fail("range answer for no range asked");
        auto& f = fetching[range];
        if (static_cast<int64_t>(size) > f.end - f.at) {
            tooLong = true;
            return fail("range answer longer than asked");
        }
        if (auto written = platform::writeAt(out, data, size, f.at); !written) return written;
        f.crc = crc32Update(f.crc, data, size);
        f.at += static_cast<int64_t>(size);
        result.fetchedBytes += static_cast<int64_t>(size);
        if (f.at == f.end) {
            crcs[f.piece] = f.crc;
            firstArrived();
        }
        return {};
    });
    if (tooLong) {
        result.why = "the server answered a range with more bytes than asked";
        return result;
    }
    if (!answer) return fail(answer.error());
    if (*answer == RangeAnswer::NotSupported) {
        result.why = "the server did not answer a range as asked";
        return result;
    }
    for (const auto& f : fetching)
        if (f.at != f.end) return fail("range answer shorter than asked");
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
