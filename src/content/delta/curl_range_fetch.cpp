/*
 * Each call of the returned fetcher sets up one shared curl handle with a fresh Transfer, which
 * the header and body callbacks fill while curl_easy_perform blocks. The callbacks pass accepted
 * bytes straight to the sink and note why they stopped; the verdict is read from those notes
 * first, then from curl's code, the status and the byte count. Since every call uses the same
 * handle, calls must not overlap.
 */
#include "content/delta/curl_range_fetch.hpp"

#include <curl/curl.h>

#include <memory>

#include "base/http.hpp"
#include "base/json_record.hpp"

namespace {

struct Transfer {
    const RangeSink* sink = nullptr;
    std::string failure;  // from the sink
    bool wholeFile = false;
    CURL* easy = nullptr;
    std::string contentRange;  // "bytes FIRST-LAST/SIZE" of the final answer
    std::string asked;         // "FIRST-LAST"
};

// Curl hands over one header line at a time, for redirect answers too. Each status line therefore
// clears the stored range, so that only the final answer's value is left when the body starts.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    constexpr std::string_view kName = "content-range:";
    if (line.starts_with("HTTP/")) t->contentRange.clear();
    if (line.size() > kName.size() && keyEqualsFold(line.substr(0, kName.size()), kName)) {
        auto value = line.substr(kName.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
        t->contentRange = value;
    }
    return size * count;
}

// Returning 0 for a block that holds bytes makes curl abort with a write error, so the real reason
// is left in wholeFile or failure.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) {
        t->wholeFile = true;
        return 0;  // ends the transfer: nothing of the whole file is wanted
    }
    if (status != 206) return size * count;  // an error page: its status decides
    // The closing slash makes the match exact: for "0-99", an answer of "bytes 0-999/5000" is
    // refused.
    if (!t->contentRange.starts_with("bytes " + t->asked + "/")) {
        t->failure = "range request: answered " + t->contentRange + " for " + t->asked;
        return 0;
    }
    if (auto taken = (*t->sink)(data, size * count); !taken) {
        t->failure = taken.error();
        return 0;
    }
    return size * count;
}

}  // namespace

RangeFetch curlRangeFetch(const std::string& url, int64_t timeoutMs) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // RangeFetch may be copied; the copies share this handle, and the last one gone cleans it up.
    std::shared_ptr<CURL> easy(curl_easy_init(), curl_easy_cleanup);
    return [easy, url, timeoutMs](int64_t offset, int64_t length, const RangeSink& sink) -> Result<RangeAnswer> {
        if (!easy) return fail("curl init failed");
        if (length <= 0) return RangeAnswer::Delivered;
        CURL* e = easy.get();
        // HTTP ranges include their last byte: offset 65536 with length 16384 asks for
        // "65536-81919".
        std::string range = std::to_string(offset) + "-" + std::to_string(offset + length - 1);
        Transfer t{&sink, {}, false, e, {}, range};
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
        curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        applyTransferRules(e);
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        CURLcode code = curl_easy_perform(e);
        // These two come before code, which after a stop by onBody holds only a generic write
        // error.
        if (t.wholeFile) return RangeAnswer::NotSupported;
        if (!t.failure.empty()) return fail(t.failure);
        if (code != CURLE_OK) return fail(std::string("range request: ") + curl_easy_strerror(code));
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        if (status == 200) return RangeAnswer::NotSupported;  // an empty whole file
        if (status != 206) return fail("range request: Bad HTTP CODE " + std::to_string(status));
        // The answer must be exactly the bytes asked for (the builder counts them too).
        curl_off_t got = 0;
        curl_easy_getinfo(e, CURLINFO_SIZE_DOWNLOAD_T, &got);
        if (got != length) return fail("range request: " + std::to_string(got) + " bytes for " + std::to_string(length));
        return RangeAnswer::Delivered;
    };
}
