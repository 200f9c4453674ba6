#pragma once
// Failures inside the host are values: a Result holds either the value or a text saying what failed.
#include <expected>
#include <string>

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string why) { return std::unexpected<std::string>(std::move(why)); }
