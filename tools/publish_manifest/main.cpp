// publish_manifest STORE VERSION PATH_OFFSET [--key KEY]... [--release N] [--expires-in DAYS]
//   writes STORE/manifest.json for the files below STORE/PATH_OFFSET; with one or more --key (an
//   Ed25519 private key in PEM), also STORE/release.json signed by each of them, with release
//   number N (default: one more than the store's) and an expiry DAYS from now (default 30).
// publish_manifest --make-key KEY
//   makes a key pair: KEY (the private key, PEM, readable by its owner only) and KEY.pub (the
//   public key in hex, as the launcher's LAUNCHER_PUBLISHER_KEYS takes it).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/disk.hpp"
#include "platform/platform.hpp"
#include "publish.hpp"

namespace {

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s STORE VERSION PATH_OFFSET [--key KEY]... [--release N] [--expires-in DAYS]\n"
                 "       %s --make-key KEY\n",
                 self, self);
    return 2;
}

int failed(const std::string& error) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
}

int makeKey(const std::string& file) {
    auto pair = makePublisherKey();
    if (!pair) return failed(pair.error());
    if (auto written = platform::replaceFile(file, pair->privatePem, 0600); !written) return failed(written.error());
    if (auto written = platform::replaceFile(file + ".pub", toHex(pair->publicKey) + "\n", 0644); !written)
        return failed(written.error());
    std::printf("%s\n", toHex(pair->publicKey).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--make-key") return makeKey(args[1]);
    if (args.size() < 3) return usage(argv[0]);
    ReleaseSigning signing;
    int64_t days = 30;
    for (size_t i = 3; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return usage(argv[0]);
        const std::string& value = args[i + 1];
        if (args[i] == "--key") {
            auto pem = platform::readFile(value);
            if (!pem) return failed(value + ": " + pem.error());
            auto pair = readPrivateKey(*pem);
            if (!pair) return failed(value + ": " + pair.error());
            signing.keys.push_back(std::move(*pair));
        } else if (args[i] == "--release") {
            signing.release = std::atoll(value.c_str());
            if (signing.release <= 0) return usage(argv[0]);
        } else if (args[i] == "--expires-in") {
            days = std::atoll(value.c_str());
            if (days <= 0) return usage(argv[0]);
        } else {
            return usage(argv[0]);
        }
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    signing.expires = now.count() + days * 86400;
    auto done = publishManifest(args[0], args[1], args[2], signing.keys.empty() ? nullptr : &signing);
    if (!done) return failed(done.error());
    return 0;
}
