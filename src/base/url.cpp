/*
 * Round-trips the text through curl's URL parser: setting the URL parses it, reading it back gives
 * the normalised spelling, and curl's error text is returned when either step refuses.
 */
#include "base/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace {
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
}  // namespace

Result<std::string> parseUrl(const std::string& text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return fail("curl_url failed");
    CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0);
    if (rc != CURLUE_OK) return fail("parse \"" + text + "\": " + curl_url_strerror(rc));
    char* normal = nullptr;
    rc = curl_url_get(url.get(), CURLUPART_URL, &normal, 0);
    if (rc != CURLUE_OK) return fail("parse \"" + text + "\": " + curl_url_strerror(rc));
    // curl allocates this string, so it is copied before curl_free releases it.
    std::string out = normal;
    curl_free(normal);
    return out;
}
