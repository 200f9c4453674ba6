#pragma once
// Partial files: a file in work is written to "<name>.partial" beside its final name and moved over
// the final name only once verified, so the game never sees a torn file. What a resume needs (the
// entry the bytes belong to and the server's validator) is kept in a small record per partial file
// in the data folder's "partial" folder, which also lets a check find and remove partial files of
// names no longer listed. Files of at most kResumableFrom bytes keep no record and always start
// from their first byte (fetching one again costs less than writing and removing its record); a
// run lists their names once, before it starts, so the next check can remove what a kill left of
// them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json_record.hpp"
#include "base/result.hpp"
#include "content/file_hash.hpp"
#include "platform/contained_files.hpp"

struct ResumeData {
    std::string Name;      // the file's name below the game folder
    uint32_t CRC = 0;      // the entry the bytes belong to
    int64_t SizeInBytes = 0;
    std::string Validator;  // the server's ETag (strong), else its Last-Modified
};
inline auto jsonFields(std::type_identity<ResumeData>) {
    return std::tuple{
        field("name", &ResumeData::Name),
        field("cRC", &ResumeData::CRC),
        field("sizeInBytes", &ResumeData::SizeInBytes),
        field("validator", &ResumeData::Validator),
    };
}

inline constexpr const char* kPartialSuffix = ".partial";
// Files larger than this are resumed where an earlier attempt stopped.
inline constexpr int64_t kResumableFrom = 1 << 20;

// The folder of the last file opened below root, kept for the next: consecutive files mostly
// share one.
struct FolderCache {
    std::filesystem::path root;
    std::string relative;
    platform::FolderHandle folder;
};

struct PartialFile {
    std::filesystem::path recordFile;  // data folder / partial / <hash>.json; empty: none kept
    platform::FolderHandle folder;     // the folder of the final file
    std::string finalName;             // the final file's own name in that folder
    std::string partName;              // finalName + ".partial"
    platform::File file;
    ResumeData resume;
    int64_t have = 0;  // bytes in the partial file, all to be kept (the final CRC decides)
    int64_t readBack = 0;  // bytes from the first already read back into crc
    uint32_t crc = 0;
    int64_t modifiedSeconds = -1;  // the file's time as partialCRC found it (-1: not asked)
    bool unnamed = false;  // no name until installed (openUnnamedPartial)
    std::shared_ptr<FileHash> sha;  // set: the read-back also takes the file's content hash
};

// The folder of resume records in the data folder.
std::filesystem::path partialRecordFolder(const std::filesystem::path& dataFolder);

// Opens the partial file of name below folders.root (made when absent) without following links.
// When its resume record names the same entry and holds a validator, the bytes already there are
// kept (at most size); otherwise the file is emptied and the record dropped. Files of at most
// kResumableFrom bytes are emptied without looking for a record.
Result<PartialFile> openPartial(FolderCache& folders, const std::filesystem::path& dataFolder, const std::string& name,
                                uint32_t crc, int64_t size);
Result<PartialFile> openPartial(const std::filesystem::path& gameFolder, const std::filesystem::path& dataFolder,
                                const std::string& name, uint32_t crc, int64_t size);

// For a file of at most kResumableFrom bytes written whole at once: a new file without a name in
// the final file's folder, which installPartial names (nothing is left of it when the process
// dies before); where the file system has no such files, openPartial's partial file.
Result<PartialFile> openUnnamedPartial(FolderCache& folders, const std::filesystem::path& dataFolder, const std::string& name,
                                       uint32_t crc, int64_t size);

// Lists the names of the files without a record that a run is about to fetch (replacing an
// earlier list), and drops the list once the run has installed them all.
Status listUnrecorded(const std::filesystem::path& dataFolder, const std::vector<std::string>& names);
void dropUnrecordedList(const std::filesystem::path& dataFolder);

// Empties the partial file and forgets its validator.
Status startOver(PartialFile& partial);

// Keeps the server's validator for a later resume (the ETag when strong, else Last-Modified;
// none leaves the file not resumable).
Status noteValidator(PartialFile& partial, const std::string& etag, const std::string& lastModified);

// Records the partial file as in work but not resumable (a patch's, built out of order): when the
// run is killed, the next check removes the file, and the next open of it empties it.
Status noteNotResumable(PartialFile& partial);

// Forgets the partial file's record; the file itself stays as it is.
void dropRecord(PartialFile& partial);

// Appends bytes at the end of the partial file.
Status appendPartial(PartialFile& partial, const char* data, size_t size);

// Reads back what was written since the last read-back into the running CRC-32, when that is at
// most two blocks of buffer (while the file is written: the bytes are still in the processor's
// caches). Bytes kept from an earlier attempt are left to partialCRC.
Status readBackRecent(PartialFile& partial, std::vector<char>& buffer);

// The CRC-32 of the partial file from its first byte: what readBackRecent has not read is read
// back now, to the file's end, through buffer (made 1 MiB when empty, and kept by the caller for
// the next file). Notes the file's time for installPartial.
Result<uint32_t> partialCRC(PartialFile& partial, std::vector<char>& buffer);

// Moves the verified partial file over the final name (a link there is replaced), drops its
// record and answers the file's modification time in whole seconds (as partialCRC found it when
// it was asked, else asked now; -1 when it cannot be had). A failure means the file is not at its
// final name.
Result<int64_t> installPartial(PartialFile& partial);

// Removes what is left of the last run's files without a record (their partial files), with the
// list: a run does so before it lists its own, since it may name such a file without its partial
// file (openUnnamedPartial).
void removeUnrecordedLeftovers(const std::filesystem::path& gameFolder, const std::filesystem::path& dataFolder);

// Removes the partial files (and records) whose name keep does not accept or that cannot be
// resumed, and records whose partial file is gone; and the partial files of the last run's list of
// files without a record, with the list.
void removeStalePartials(const std::filesystem::path& gameFolder, const std::filesystem::path& dataFolder,
                         const std::function<bool(const ResumeData&)>& keep);
