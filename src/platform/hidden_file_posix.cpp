/*
 * Answers success without touching the file, so callers need no platform check.
 */
#include "platform/hidden_file.hpp"

namespace platform {

Status hideFile(const std::filesystem::path&) { return {}; }

}  // namespace platform
