/*
 * Runs the system's nginx on a free loopback port, over plain HTTP or over HTTPS with certificates
 * made on the spot by openssl. startNginx() makes the certificates once, then for each attempt
 * picks a port, writes nginx.conf, starts the process and polls with accepts() until it takes
 * connections or ends. The files written here lie in the temporary folder that the returned
 * NginxServer owns.
 */
#include "support/nginx_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.hpp"

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// A completed TCP connect is enough to tell that something listens; no TLS handshake is tried, so
// it serves both modes.
bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A certificate authority and a certificate for 127.0.0.1 signed by it, in folder.
bool makeServerCertificate(const std::filesystem::path& folder, std::string& why) {
    // On failure why names the subcommand, as in "openssl req: " and the error, and the && chain
    // below stops there.
    auto run = [&](const std::vector<std::string>& args) {
        auto ran = platform::runProgram("openssl", args, false);
        if (!ran) why = "openssl " + args.front() + ": " + ran.error();
        return bool(ran);
    };
    auto f = [&](const char* name) { return (folder / name).string(); };
    writeText(folder / "server.ext", "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                     "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n");
    return run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", f("ca.key"),
                "-out", f("ca.pem"), "-days", "2", "-subj", "/CN=Throwaway Test Server CA", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
           run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", f("server.key"),
                "-out", f("server.csr"), "-subj", "/CN=127.0.0.1"}) &&
           run({"x509", "-req", "-in", f("server.csr"), "-CA", f("ca.pem"), "-CAkey", f("ca.key"), "-CAcreateserial",
                "-days", "2", "-extfile", f("server.ext"), "-out", f("server.pem")});
}

}  // namespace

bool haveNginx() { return ::access(kNginx, X_OK) == 0; }

std::unique_ptr<NginxServer> startNginx(const std::filesystem::path& root, bool tls, std::string& why) {
    auto s = std::make_unique<NginxServer>();
    s->tls = tls;
    const auto& d = s->dir.path;
    std::filesystem::create_directories(d / "tmp");
    if (tls) {
        if (!makeServerCertificate(d, why)) return nullptr;
        s->caFile = d / "ca.pem";
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The port goes into the configuration, so each attempt writes that anew; the certificate
        // names only the address and stays good.
        s->port = freeLoopbackPort();
        std::ostringstream conf;
        // With both switched off nginx stays the very process started here, so running() speaks of
        // the server itself and not of a parent that has already left.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << (d / "nginx.pid").string() << ";\n"
             << "error_log " << (d / "error.log").string() << ";\n"
             << "events { worker_connections 256; }\n"
             << "http {\n  default_type application/octet-stream;\n  keepalive_requests 100000;\n"
             << "  log_format plain '$server_protocol $status $request_uri';\n"
             << "  access_log " << (d / "access.log").string() << " plain;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << temp << "_temp_path " << (d / "tmp").string() << ";\n";
        conf << "  server {\n    listen 127.0.0.1:" << s->port << (tls ? " ssl http2" : "") << ";\n    root "
             << root.string() << ";\n";
        if (tls)
            conf << "    ssl_certificate " << (d / "server.pem").string() << ";\n    ssl_certificate_key "
                 << (d / "server.key").string() << ";\n";
        conf << "  }\n}\n";
        writeText(d / "nginx.conf", conf.str());
        // The -e option sets the error log before the configuration is read, so early failures
        // also reach the file that why quotes.
        s->process = startProcess(kNginx, {"-p", d.string(), "-c", (d / "nginx.conf").string(), "-e",
                                          (d / "error.log").string()},
                                  d, d / "output.log");
        // The wait also ends when nginx exits, which saves the rest of the ten seconds. running()
        // is asked again because another program on the port may be what accepted.
        if (waitUntil([&] { return accepts(s->port) || !s->process.running(); }, std::chrono::seconds(10)) &&
            s->process.running())
            return s;
        s->process = ChildProcess();  // a port taken meanwhile: try another
    }
    why = "nginx did not start: " + readText(d / "error.log");
    return nullptr;
}
