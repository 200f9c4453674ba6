#pragma once
// Parsing addresses before they are requested.
#include <string>

#include "base/result.hpp"

// The address in normal form (as the HTTP client will use it) when text is an absolute URL with a
// scheme; otherwise why not.
Result<std::string> parseUrl(const std::string& text);
