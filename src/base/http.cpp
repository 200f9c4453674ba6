#include "base/http.hpp"

#include <curl/curl.h>

#include "base/json_record.hpp"
#include "platform/disk.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

constexpr const char* kAllowedProtocols = "http,https";
constexpr const char* kLoopback = "localhost,127.0.0.0/8,::1";

std::mutex trustedCaLock;
std::string trustedCaFile;  // empty: the system's store

// One connection cache shared by every request of the host, so repeated requests to a server reuse
// their connection.
struct SharedState {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
    SharedState() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
            static_cast<SharedState*>(user)->locks[data].lock();
        });
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
            static_cast<SharedState*>(user)->locks[data].unlock();
        });
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
};

SharedState& shared() {
    static SharedState* state = new SharedState();  // lives as long as the process
    return *state;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using WriteFn = size_t (*)(char*, size_t, size_t, void*);

// Where the body of an answer held in memory goes, and how much of it may come.
struct BodySink {
    std::string* body;
    uint64_t limit;  // 0: none
    bool tooLarge = false;
};

size_t appendToString(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    size_t n = size * count;
    if (sink->limit && sink->body->size() + n > sink->limit) {
        sink->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    sink->body->append(data, n);
    return n;
}

// What a transfer watches besides its body: the stall rule and the deadline, kept from curl's
// progress callback (which runs about once a second even while nothing moves; any byte in either
// direction, headers included, restarts the stall wait), and for a status-only request the end of
// the answer's headers.
struct Watch {
    CURL* curl;
    const Clock& clock;
    int64_t limitMs;
    int64_t lastMoveMs;
    bool statusOnly;
    int64_t startMs = 0;
    int64_t deadlineMs = 0;  // 0: none
    bool overdue = false;
    curl_off_t moved = 0;  // body bytes both ways and header bytes, as last seen
    curl_off_t headerBytes = 0;
    bool redirecting = false;  // the current header block carries a Location
    bool stalled = false;
    bool headersDone = false;  // status-only: the answer's headers are in, the transfer ends
};

int checkStall(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* watch = static_cast<Watch*>(user);
    const curl_off_t moved = down + up + watch->headerBytes;
    const int64_t now = watch->clock.nowMs();
    if (watch->deadlineMs > 0 && now - watch->startMs >= watch->deadlineMs) {
        watch->overdue = true;
        return 1;  // ends the transfer
    }
    if (moved != watch->moved) {
        watch->moved = moved;
        watch->lastMoveMs = now;
        return 0;
    }
    if (watch->limitMs > 0 && now - watch->lastMoveMs >= watch->limitMs) {
        watch->stalled = true;
        return 1;  // ends the transfer
    }
    return 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* watch = static_cast<Watch*>(user);
    const size_t n = size * count;
    watch->headerBytes += static_cast<curl_off_t>(n);
    if (!watch->statusOnly) return n;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        watch->redirecting = false;
    } else if (line.size() >= 9 && keyEqualsFold(line.substr(0, 9), "location:")) {
        watch->redirecting = true;
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(watch->curl, CURLINFO_RESPONSE_CODE, &status);
        // Interim answers and redirects that curl follows are not the answer.
        if (status >= 200 && !(status >= 300 && status < 400 && watch->redirecting)) {
            watch->headersDone = true;
            return 0;  // ends the transfer without reading the body
        }
    }
    return n;
}

int64_t deadlineOf(const HttpRequest& request) {
    if (request.deadlineMs != kDeadlineFromLimit) return std::max<int64_t>(0, request.deadlineMs);
    if (request.statusOnly) return answerDeadlineMs(0);
    return request.maxBodyBytes ? answerDeadlineMs(request.maxBodyBytes) : 0;
}

std::string tooLargeText(const HttpRequest& request) {
    return request.method + " \"" + request.url + "\": answer larger than " + std::to_string(request.maxBodyBytes) +
           " bytes";
}

Result<long> perform(const HttpRequest& request, WriteFn write, void* sink) {
    auto& state = shared();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return fail("curl_easy_init failed");
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_SHARE, state.share);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    applyTransferRules(c);
    // libcurl reads the proxy variables itself; the exceptions it would read get the loopback
    // addresses added, so that no loopback request ever goes to a proxy.
    const char* noProxy = std::getenv("no_proxy");
    if (!noProxy) noProxy = std::getenv("NO_PROXY");
    const std::string noProxyText = noProxyList(noProxy);
    curl_easy_setopt(c, CURLOPT_NOPROXY, noProxyText.c_str());
    // A length announced beyond the limit fails before the body; the sink checks what really comes.
    if (request.maxBodyBytes) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectLimitMs));
    const int64_t startMs = request.clock.nowMs();
    Watch watch{c, request.clock, request.stallLimitMs, startMs, request.statusOnly, startMs, deadlineOf(request)};
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkStall);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &watch);
    // A proxy's answer to CONNECT is not the server's answer.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, sink);
    if (request.userAgent) curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& h : request.headers) headers.reset(curl_slist_append(headers.release(), h.c_str()));
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_FILESIZE_EXCEEDED) return fail(tooLargeText(request));
    if (watch.overdue) {
        return fail(request.method + " \"" + request.url + "\": not ended within " + std::to_string(watch.deadlineMs) +
                    " ms");
    }
    if (watch.stalled) {
        return fail(request.method + " \"" + request.url + "\": no byte moved for " +
                    std::to_string(request.stallLimitMs) + " ms");
    }
    if (rc == CURLE_WRITE_ERROR && watch.headersDone) rc = CURLE_OK;
    if (rc != CURLE_OK) return fail(request.method + " \"" + request.url + "\": " + curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace

int64_t answerDeadlineMs(uint64_t maxBodyBytes) {
    // In whole milliseconds, at most what the clock can count.
    const uint64_t slowMs = maxBodyBytes / kSlowLinkBytesPerSecond * 1000 +
                            maxBodyBytes % kSlowLinkBytesPerSecond * 1000 / kSlowLinkBytesPerSecond;
    const uint64_t room = static_cast<uint64_t>(INT64_MAX - kDeadlineBaseMs);
    return kDeadlineBaseMs + static_cast<int64_t>(std::min(slowMs, room));
}

void applyTransferRules(void* curl) {
    CURL* c = static_cast<CURL*>(curl);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    std::lock_guard lock(trustedCaLock);
    // libcurl copies the text.
    if (!trustedCaFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, trustedCaFile.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
}

void setTrustedCaFile(const std::filesystem::path& file) {
    std::lock_guard lock(trustedCaLock);
    trustedCaFile = file.string();
}

std::string noProxyList(const char* fromEnvironment) {
    std::string own = fromEnvironment ? fromEnvironment : "";
    auto first = own.find_first_not_of(" \t");
    auto last = own.find_last_not_of(" \t");
    std::string trimmed = first == std::string::npos ? "" : own.substr(first, last - first + 1);
    // libcurl takes "*" (every host) only as the whole list.
    if (trimmed == "*") return trimmed;
    return trimmed.empty() ? kLoopback : trimmed + "," + kLoopback;
}

Result<HttpResponse> httpRequest(const HttpRequest& request) {
    HttpResponse response;
    BodySink sink{&response.body, request.maxBodyBytes};
    auto status = perform(request, appendToString, &sink);
    if (sink.tooLarge) return fail(tooLargeText(request));
    if (!status) return fail(status.error());
    response.status = *status;
    return response;
}

Result<HttpResponse> httpGet(const std::string& url, uint64_t maxBodyBytes, const Clock& clock) {
    HttpRequest request;
    request.url = url;
    request.maxBodyBytes = maxBodyBytes;
    request.clock = clock;
    return httpRequest(request);
}

Result<long> httpGetToFile(const std::string& url, const std::filesystem::path& file) {
    // The body goes to a file only for a 200 answer: the status is known before the first byte.
    struct Sink {
        std::filesystem::path path;
        FILE* file = nullptr;
        bool writeFailed = false;
    } sink{file, nullptr, false};
    struct Guard {
        Sink& s;
        ~Guard() {
            if (s.file) std::fclose(s.file);
        }
    } guard{sink};
    HttpRequest request;
    request.url = url;
    // The status is not known inside the write callback through this interface, so the body is
    // written to the file as it comes and the file removed afterwards unless the answer was 200.
    auto write = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* s = static_cast<Sink*>(user);
        if (!s->file) {
            s->file = platform::openStdioFile(s->path, "wb");
            if (!s->file) {
                s->writeFailed = true;
                return 0;
            }
        }
        if (std::fwrite(data, size, count, s->file) != count) {
            s->writeFailed = true;
            return 0;
        }
        return size * count;
    };
    auto status = perform(request, write, &sink);
    bool wrote = sink.file != nullptr;
    if (sink.file) {
        if (std::fclose(sink.file) != 0) sink.writeFailed = true;
        sink.file = nullptr;
    }
    std::error_code ec;
    if (!status || *status != 200 || sink.writeFailed) {
        if (wrote) std::filesystem::remove(file, ec);
        if (sink.writeFailed) return fail("write " + file.string() + " failed");
        if (!status) return fail(status.error());
        return *status;
    }
    if (!wrote) {
        // An empty body still makes an empty file.
        FILE* f = platform::openStdioFile(file, "wb");
        if (!f) return fail("open " + file.string() + " failed");
        std::fclose(f);
    }
    return *status;
}

namespace {
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

// Percent-encodes every byte but the unreserved ones and keep; a space as "+" when spaceAsPlus.
std::string percentEncode(std::string_view text, char keep, bool spaceAsPlus) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isUnreserved(c) || (keep && c == static_cast<unsigned char>(keep))) {
            out += static_cast<char>(c);
        } else if (spaceAsPlus && c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
}  // namespace

std::string queryEscape(const std::string& text) { return percentEncode(text, 0, true); }

std::string pathEscape(std::string_view text) { return percentEncode(text, '/', false); }
