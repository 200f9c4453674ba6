#include "platform/hidden_file.hpp"
#include "platform/platform.hpp"
#include "selfupdate/selfupdate.hpp"

namespace {
std::string renameError(const std::filesystem::path& from, const std::filesystem::path& to, const std::error_code& ec) {
    return "rename " + from.string() + " " + to.string() + ": " + ec.message();
}
}  // namespace

Status swapExecutable(const std::filesystem::path& executable, const std::filesystem::path& fresh,
                      const std::filesystem::path& old) {
    std::error_code ec;
    // The new bytes reach the disk before any name points at them.
    if (auto synced = platform::syncToDisk(fresh); !synced) return synced;
    std::filesystem::remove(old, ec);  // left over from the last update; a failure shows in the next step
    // The executable keeps its name at every moment: it gets the second name old first, then fresh
    // takes the name in one step.
    std::filesystem::create_hard_link(executable, old, ec);
    if (ec) return fail("link " + executable.string() + " " + old.string() + ": " + ec.message());
    std::filesystem::rename(fresh, executable, ec);
    if (ec) {
        std::string why = renameError(fresh, executable, ec);
        std::filesystem::remove(old, ec);
        return fail(why);
    }
    // The new names reach the disk too, so that after a power cut the folder holds the new
    // executable under the name, or still the previous one. Some file systems cannot sync a
    // folder; the swap itself has happened either way.
    (void)platform::syncToDisk(executable.parent_path());
    // Windows refuses to delete the image of a running process: then the file stays hidden until
    // the next update removes it.
    std::filesystem::remove(old, ec);
    if (ec) (void)platform::hideFile(old);
    return {};
}

Status placeExecutable(std::string bytes, const SelfUpdateSetup& setup) {
    if (!setup.runningExe) return fail(setup.runningExe.error());
    const auto& executable = *setup.runningExe;
    auto folder = executable.parent_path();
    auto name = executable.filename().string();
    auto fresh = folder / ("." + name + ".new");
    auto old = folder / ("." + name + ".old");
    std::error_code ec;

    auto written = platform::writeFile(fresh, bytes, 0755, platform::Links::Refuse);
    std::string().swap(bytes);  // the file is the copy from here on
    if (!written) {
        std::filesystem::remove(fresh, ec);
        return written;
    }
    if (auto trusted = platform::verifySameSigner(fresh, executable, setup.trust); !trusted) {
        std::filesystem::remove(fresh, ec);
        return trusted;
    }
    if (auto swapped = swapExecutable(executable, fresh, old); !swapped) {
        std::filesystem::remove(fresh, ec);
        return swapped;
    }
    return {};
}
