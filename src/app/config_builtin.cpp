// The built-in configuration, alone in its file so that a second launcher of another version can be
// linked from the same library with a text of its own.
#include "app/config_builtin.hpp"

#include "app/config.hpp"

std::string_view builtinConfigJson() { return kBuiltinConfigJson; }
