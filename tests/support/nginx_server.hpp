#pragma once
// nginx from the system serving a folder on 127.0.0.1 for one test: plain HTTP, or HTTPS with
// HTTP/2 under a throwaway certificate authority made for the occasion. Every request is written
// to an access log as "<protocol> <status> <request line path>".
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

struct NginxServer {
    TempDir dir;
    ChildProcess process;
    int port = 0;
    bool tls = false;
    std::filesystem::path caFile;  // the authority that signed the server's certificate (tls only)

    std::string url(const std::string& path = "/") const;
    // The access log's lines so far.
    std::vector<std::string> accessLog() const;
};

// True when the system has nginx; tests skip otherwise.
bool haveNginx();

// Serves root until the result is destroyed; nullptr (with why) when nginx did not come up.
std::unique_ptr<NginxServer> startNginx(const std::filesystem::path& root, bool tls, std::string& why);
