#include "publish.hpp"

#include <algorithm>

#include "base/crc32.hpp"
#include "platform/disk.hpp"

Result<GameManifest> buildManifest(const std::filesystem::path& store, const std::string& version,
                                   const std::string& pathOffset) {
    GameManifest manifest;
    manifest.Version = version;
    manifest.PathOffset = pathOffset;
    auto folder = store / pathOffset;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    if (ec) return fail("cannot list " + folder.string() + ": " + ec.message());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        auto crc = calcCRC32(file);
        if (!crc) return fail(crc.error());
        auto asset = std::make_shared<GameAsset>();
        asset->Name = file.lexically_relative(folder).generic_string();
        asset->CRC = *crc;
        asset->SizeInBytes = static_cast<int64_t>(std::filesystem::file_size(file, ec));
        if (ec) return fail("cannot stat " + file.string());
        manifest.Paks.push_back(std::move(asset));
    }
    return manifest;
}

Status publishManifest(const std::filesystem::path& store, const std::string& version, const std::string& pathOffset) {
    auto manifest = buildManifest(store, version, pathOffset);
    if (!manifest) return fail(manifest.error());
    return platform::replaceFile(store / "manifest.json", encodeManifest(*manifest), 0644);
}
