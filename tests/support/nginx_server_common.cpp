/*
 * Builds addresses from the server's scheme and port, and reads the access log afresh on each
 * call, giving no lines when it cannot be opened.
 */
#include <fstream>

#include "support/nginx_server.hpp"

std::string NginxServer::url(const std::string& path) const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + path;
}

std::vector<std::string> NginxServer::accessLog() const {
    std::vector<std::string> lines;
    std::ifstream in(dir / "access.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
