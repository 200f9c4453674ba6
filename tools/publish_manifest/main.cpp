// publish_manifest STORE VERSION PATH_OFFSET: writes STORE/manifest.json for the files below
// STORE/PATH_OFFSET.
#include <cstdio>

#include "publish.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s STORE VERSION PATH_OFFSET\n", argv[0]);
        return 2;
    }
    auto done = publishManifest(argv[1], argv[2], argv[3]);
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().c_str());
        return 1;
    }
    return 0;
}
