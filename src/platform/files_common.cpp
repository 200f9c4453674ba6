/*
 * Makes paths absolute or resolved without ever reporting a failure: each function falls back to a
 * simpler form.
 */
#include "platform/files.hpp"

namespace platform {

std::filesystem::path fullPath(const std::filesystem::path& path) {
    std::error_code ec;
    auto full = std::filesystem::absolute(path, ec);
    return ec ? path : full;
}

std::filesystem::path resolvedPath(const std::filesystem::path& path) {
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(fullPath(path), ec);
    // The fallback works on the text alone: a/../b becomes b, even if a is a link.
    return ec ? fullPath(path).lexically_normal() : resolved;
}

}  // namespace platform
