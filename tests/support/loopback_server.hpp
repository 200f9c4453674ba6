#pragma once
// A cpp-httplib server on 127.0.0.1 and a free port, running on its own thread for one test.
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

struct LoopbackServer {
    httplib::Server server;
    int port = 0;
    std::thread thread;

    LoopbackServer() = default;
    ~LoopbackServer() { stop(); }
    // Call after registering handlers.
    void start() {
        server.set_keep_alive_timeout(1);  // so stop() does not wait long for idle client connections
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop() {
        if (thread.joinable()) {
            server.stop();
            thread.join();
        }
    }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};
