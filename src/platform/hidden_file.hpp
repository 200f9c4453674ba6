#pragma once
// Marking a file hidden in folder listings.
#include <filesystem>

#include "base/result.hpp"

namespace platform {

// Gives file the hidden attribute (and no other). On POSIX a name starting with "." is already
// hidden, so there is nothing to do.
Status hideFile(const std::filesystem::path& file);

}  // namespace platform
