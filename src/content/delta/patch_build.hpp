#pragma once
// Patch building: the new file is made beside the old one, in a partial file, from the old copy's
// chunks and the fetched ranges; only when the whole file has the CRC-32 of its manifest entry does
// it replace the target. A kill at any moment leaves the old file or the verified new one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "content/delta/patch_plan.hpp"
#include "platform/contained_files.hpp"

// One byte range of the new file to fetch: [offset, offset + length).
struct ByteRange {
    int64_t offset = 0;
    int64_t length = 0;
};
// How the range requests ended: every range's bytes were handed over, or the server did not answer
// a range as asked (the whole file with 200, another status, a 206 for other bytes): the file is
// then fetched whole.
enum class RangeAnswer { Delivered, NotSupported };
// Takes bytes of ranges[range]: each range's bytes in order, those of different ranges in any order.
using RangeSink = std::function<Status(size_t range, const char* data, size_t size)>;
// Fetches every range into sink, several in flight at once. A failure text when a request failed
// (transport, time limit, a failure of sink): the caller's download has failed.
using RangeFetch = std::function<Result<RangeAnswer>(const std::vector<ByteRange>& ranges, const RangeSink& sink)>;

enum class PatchEnd {
    Replaced,         // target now holds the verified new file
    WholeFileNeeded,  // no range support, or the built file has the wrong CRC-32: fetch it whole
};
struct PatchResult {
    PatchEnd end = PatchEnd::WholeFileNeeded;
    std::string why;           // for WholeFileNeeded
    int64_t fetchedBytes = 0;  // body bytes received from the range requests
};

// Where the new file is built: partName and finalName inside folder, which was opened without
// following links; a link planted at either name is replaced, never written through.
struct PatchTarget {
    platform::FolderHandle folder;
    std::string partName;
    std::string finalName;
};
// The target of file itself, built in file + ".partial" beside it (its folder taken as it is).
Result<PatchTarget> patchTargetOf(const std::filesystem::path& file);

// Builds plan's file in the target's partial file from oldFile and fetch, verifies it and renames
// it over the final name (usually the old file's own). The partial file is removed on every path
// that does not replace the target; the old file is only read. While the old copy keeps the stamp
// the plan took, its pieces are copied inside the system on a second thread as the ranges arrive,
// and their CRC-32 is the plan's; an old copy changed since is read and its bytes checked instead.
// With hash (the hex content hash a release index vouches for, content/file_hash.hpp) the file is
// built in that one pass instead, and its hash, taken on the way, must match as well.
Result<PatchResult> buildPatch(const PatchPlan& plan, const std::filesystem::path& oldFile, const PatchTarget& target,
                               const RangeFetch& fetch, const std::string* hash = nullptr);
