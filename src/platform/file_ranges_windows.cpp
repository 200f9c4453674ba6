/*
 * Gives open files positioned reads and writes, lengths, stamps and copies through Win32 calls.
 * Each transfer carries its offset in an OVERLAPPED structure, so pieces can be handled in any
 * order. Both fileStamp overloads end in stampOf, the path form by opening the file for a moment.
 * copyRange hands the whole range to the shared buffered copy, which comes back to readExactlyAt
 * and writeAt.
 */
#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/file_ranges.hpp"
#include "platform/windows_text.hpp"

namespace platform {

using win::errorText;
using win::handleOf;

namespace {
Result<FileStamp> stampOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION id{};
    FILE_BASIC_INFO times{};
    // Two queries are needed: the first gives volume, index and size, but only the second gives
    // the change time.
    if (!GetFileInformationByHandle(h, &id) || !GetFileInformationByHandleEx(h, FileBasicInfo, &times, sizeof times))
        return fail(errorText("stat"));
    // The halves are widened before the shift, which would not fit in 32 bits: high 1 and low 2
    // give 4294967298.
    return FileStamp{id.dwVolumeSerialNumber, (uint64_t{id.nFileIndexHigh} << 32) | id.nFileIndexLow,
                     static_cast<int64_t>((uint64_t{id.nFileSizeHigh} << 32) | id.nFileSizeLow),
                     win::unixNanoseconds(times.LastWriteTime.QuadPart), win::unixNanoseconds(times.ChangeTime.QuadPart)};
}
}  // namespace

Status readExactlyAt(File& file, char* data, size_t size, int64_t offset) {
    size_t done = 0;
    while (done < size) {
        OVERLAPPED o = win::overlappedAt(offset + static_cast<int64_t>(done));
        DWORD n = 0;
        // At most 1 GiB a call, since the count is 32 bits wide; the loop asks for the rest at the
        // advanced offset.
        DWORD ask = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        // Reading at or past the end fails with ERROR_HANDLE_EOF. It is let through so that the
        // test for n == 0 below reports the short file with the offset that was needed.
        if (!ReadFile(handleOf(file), data + done, ask, &n, &o) && GetLastError() != ERROR_HANDLE_EOF)
            return fail(errorText("read"));
        if (n == 0) return fail("read: the file ends before " + std::to_string(offset + static_cast<int64_t>(size)));
        done += n;
    }
    return {};
}

Status writeAt(File& file, const char* data, size_t size, int64_t offset) {
    size_t done = 0;
    while (done < size) {
        OVERLAPPED o = win::overlappedAt(offset + static_cast<int64_t>(done));
        DWORD n = 0;
        DWORD ask = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        if (!WriteFile(handleOf(file), data + done, ask, &n, &o)) return fail(errorText("write"));
        done += n;
    }
    return {};
}

Status setLength(File& file, int64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    if (!SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end)) return fail(errorText("truncate"));
    // Reserving the clusters now makes a disk too full for the file fail here.
    FILE_ALLOCATION_INFO reserve{};
    // Not less than the length just set: a smaller allocation would cut the file.
    reserve.AllocationSize.QuadPart = length;
    // Only a full disk counts as a failure; where the reservation is refused for another reason,
    // the file keeps its length and the call succeeds.
    if (length > 0 && !SetFileInformationByHandle(handleOf(file), FileAllocationInfo, &reserve, sizeof reserve) &&
        GetLastError() == ERROR_DISK_FULL)
        return fail(errorText("reserve"));
    return {};
}

Status renameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, rather than turning into a
    // copy that could stop half-way.
    if (!MoveFileExW(win::longPath(from).c_str(), win::longPath(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return fail(errorText("rename " + from.string()));
    return {};
}

Status removeFile(const std::filesystem::path& file) {
    std::wstring name = win::longPath(file);
    if (!win::removeEntry(name) && !win::isAbsent(GetLastError())) return fail(errorText("remove " + file.string()));
    return {};
}

Result<FileStamp> fileStamp(File& file) { return stampOf(handleOf(file)); }

Result<FileStamp> fileStamp(const std::filesystem::path& file) {
    // Backup semantics let a folder be opened too, and the right to read attributes is enough for
    // both queries.
    HANDLE h = win::openHandle(file, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return fail(errorText("stat " + file.string()));
    // Held only to close the handle on return, after the stamp has been taken.
    File held = win::fileOf(h);
    auto stamp = stampOf(h);
    // stampOf knows only the handle, so the name is added to its error here.
    if (!stamp) return fail(stamp.error() + " " + file.string());
    return stamp;
}

namespace {
std::atomic<int> refusal = 0;
}  // namespace

// Windows has no kernel copy between two open files: every copy takes the buffered way, so a
// refusal changes nothing.
void refuseKernelCopies(int error, int64_t) { refusal = error; }

Status copyRange(File& from, int64_t fromOffset, File& to, int64_t toOffset, int64_t size) {
    return copyRangeThroughBuffer(from, fromOffset, to, toOffset, size);
}

// Files are opened without FILE_FLAG_SEQUENTIAL_SCAN; the cache manager's own read-ahead detects
// sequential reading.
void adviseSequential(File&) {}

}  // namespace platform
