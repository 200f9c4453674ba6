// Signs launcher executables for the self-update check, or shows who signed one.
//
//   sign_executable --cert signer.pem --key signer.key [--chain intermediates.pem] FILE...
//   sign_executable --verify [--ca-bundle cas.pem] FILE...   (checks as this build's launcher would)
#include <cstdio>
#include <string>
#include <vector>

#include "platform/signature.hpp"

namespace {
// Returns 2 so that callers can tell a wrong command line from a file that failed, which gives 1.
int usage() {
    std::fprintf(stderr,
                 "usage: sign_executable --cert CERT.pem --key KEY.pem [--chain CHAIN.pem] FILE...\n"
                 "       sign_executable --verify [--ca-bundle CAS.pem] FILE...\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::string cert, key, chain, caBundle;
    bool verify = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the argument after the current flag and moves i onto it, so the loop does not read
        // it again as a file. It returns false when the flag is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (arg == "--cert") {
            if (!value(cert)) return usage();
        } else if (arg == "--key") {
            if (!value(key)) return usage();
        } else if (arg == "--chain") {
            if (!value(chain)) return usage();
        } else if (arg == "--ca-bundle") {
            if (!value(caBundle)) return usage();
        } else if (arg == "--verify") {
            verify = true;
        } else if (arg.starts_with("--")) {
            // An unknown flag stops the run before a file is touched, rather than being taken for
            // a file name.
            return usage();
        } else {
            files.push_back(arg);
        }
    }
    // Checking needs only files; signing also needs both the certificate and the key. The test
    // waits until all arguments are read, so flags and files may come in any order.
    if (files.empty() || (!verify && (cert.empty() || key.empty()))) return usage();

    // A failed file is reported and counted, and the loop goes on, so one bad file among three
    // still leaves the other two handled and the exit code 1.
    int failures = 0;
    for (const auto& file : files) {
        if (verify) {
            // Without --ca-bundle, the trust anchors the launcher built alongside uses.
            auto trust = caBundle.empty() ? platform::builtinSignatureTrust() : platform::SignatureTrust{caBundle};
            auto subject = platform::verifiedSignerSubject(file, trust);
            if (subject) {
                std::printf("%s: signed by %s\n", file.c_str(), subject->c_str());
            } else {
                std::fprintf(stderr, "%s\n", subject.error().c_str());
                ++failures;
            }
        } else if (auto signedOk = platform::appendCodeSignature(file, cert, key, chain); !signedOk) {
            std::fprintf(stderr, "sign_executable: %s\n", signedOk.error().c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
