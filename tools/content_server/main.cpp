// content_server FOLDER [PORT]: serves FOLDER on 127.0.0.1; prints the port as the first line.
#include <cstdio>
#include <cstdlib>

#include "content_server.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FOLDER [PORT]\n", argv[0]);
        return 2;
    }
    int port = argc == 3 ? std::atoi(argv[2]) : 0;
    auto server = startContentServer(argv[1], port);
    if (!server) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("%d\n", serverPort(*server));
    std::fflush(stdout);
    waitForever(*server);
    return 0;
}
