#include "support/nginx_server.hpp"

// A Windows program under Wine cannot start nginx (a Linux program) and wait for it, so the tests
// that serve through nginx skip there; scripts/windows-update-check runs nginx from the outside.
bool haveNginx() { return false; }

std::unique_ptr<NginxServer> startNginx(const std::filesystem::path&, bool, std::string& why) {
    why = "nginx is not started from Windows test programs";
    return nullptr;
}
