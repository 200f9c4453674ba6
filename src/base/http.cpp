#include "base/http.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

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

Result<long> perform(const HttpRequest& request, WriteFn write, void* sink) {
    auto& state = shared();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return fail("curl_easy_init failed");
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_SHARE, state.share);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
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
    if (rc != CURLE_OK) return fail(request.method + " \"" + request.url + "\": " + curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

size_t appendToString(char* data, size_t size, size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

}  // namespace

Result<HttpResponse> httpRequest(const HttpRequest& request) {
    HttpResponse response;
    auto status = perform(request, appendToString, &response.body);
    if (!status) return fail(status.error());
    response.status = *status;
    return response;
}

Result<HttpResponse> httpGet(const std::string& url) { return httpRequest(HttpRequest{"GET", url, {}, {}, true}); }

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
    HttpRequest request{"GET", url, {}, {}, true};
    // The status is not known inside the write callback through this interface, so the body is
    // written to the file as it comes and the file removed afterwards unless the answer was 200.
    auto write = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* s = static_cast<Sink*>(user);
        if (!s->file) {
            s->file = std::fopen(s->path.string().c_str(), "wb");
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
        FILE* f = std::fopen(file.string().c_str(), "wb");
        if (!f) return fail("open " + file.string() + " failed");
        std::fclose(f);
    }
    return *status;
}

std::string queryEscape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
