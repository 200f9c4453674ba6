#include "platform/disk.hpp"

namespace platform {

// Owning an open file is the same on every system: only closing it is the system's.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        (void)closeFile(*this);
        handle = other.handle;
        other.handle = -1;
    }
    return *this;
}

File::~File() { (void)closeFile(*this); }

}  // namespace platform
