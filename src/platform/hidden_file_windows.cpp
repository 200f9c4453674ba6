#include "platform/hidden_file.hpp"
#include "platform/windows_text.hpp"

namespace platform {

Status hideFile(const std::filesystem::path& file) {
    if (!SetFileAttributesW(win::longPath(file).c_str(), FILE_ATTRIBUTE_HIDDEN))
        return fail(win::errorText("hide " + file.string()));
    return {};
}

}  // namespace platform
