#pragma once
// nginx from the system for the benchmarks: as the current user, no master process, no daemon, on a
// free loopback port, serving root, with its configuration, pid file, logs and temporary folders in
// work/nginx. With logBytes each request is logged as "<body bytes sent> <status> <path> "<Range>"".
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/http.hpp"
#include "support/child_process.hpp"

struct BenchNginx {
    std::filesystem::path dir;
    pid_t pid = -1;
    int port = 0;
    size_t seen = 0;  // access-log lines already counted

    BenchNginx(const std::filesystem::path& work, const std::filesystem::path& root, bool logBytes = false)
        : dir(work / "nginx") {
        std::filesystem::create_directories(dir / "tmp");
        port = freeLoopbackPort();
        std::ofstream conf(dir / "nginx.conf");
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << (dir / "nginx.pid").string()
             << ";\nerror_log " << (dir / "error.log").string() << ";\nevents { worker_connections 1024; }\nhttp {\n";
        if (logBytes)
            conf << "  log_format bytes '$body_bytes_sent $status $request_uri \"$http_range\"';\n  access_log "
                 << (dir / "access.log").string() << " bytes;\n";
        else
            conf << "  access_log off;\n";
        conf << "  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 1000000;\n  default_type application/octet-stream;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << temp << "_temp_path " << (dir / "tmp").string() << ";\n";
        conf << "  server { listen 127.0.0.1:" << port << "; root " << root.string() << "; }\n}\n";
        conf.close();
        std::vector<std::string> args{"/usr/sbin/nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string(), "-e",
                                      (dir / "error.log").string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), nullptr) != 0) pid = -1;
        for (int i = 0; pid > 0 && i < 500; ++i) {
            if (httpGet(url("/")).has_value()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fprintf(stderr, "nginx did not start\n");
        std::exit(1);
    }
    ~BenchNginx() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    BenchNginx(const BenchNginx&) = delete;
    BenchNginx& operator=(const BenchNginx&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // Body bytes sent and requests answered since the last call (logBytes only).
    std::pair<int64_t, int> served() {
        std::ifstream in(dir / "access.log");
        int64_t bytes = 0;
        int requests = 0;
        size_t n = 0;
        for (std::string line; std::getline(in, line); ++n) {
            if (n < seen) continue;
            bytes += std::stoll(line);
            ++requests;
        }
        seen = n;
        return {bytes, requests};
    }

    // Body bytes sent for uri since the log was last emptied, and the Range headers asked (logBytes only).
    int64_t bytesSent(const std::string& uri, std::vector<std::string>* ranges = nullptr) const {
        std::ifstream in(dir / "access.log");
        int64_t total = 0;
        for (std::string bytes, status, u, range; in >> bytes >> status >> u >> range;) {
            if (u != uri) continue;
            total += std::stoll(bytes);
            if (ranges) ranges->push_back(range);
        }
        return total;
    }
    void emptyLog() {
        std::ofstream(dir / "access.log", std::ios::trunc);
        seen = 0;
    }
};
