/*
 * Forwards a JSON body in one POST and reduces the outcome to a number, so a request without a
 * response and a server's own 500 differ only in the log.
 */
#include "base/http.hpp"
#include "base/log.hpp"
#include "info/services.hpp"

int64_t goFetch(const Clock& clock, const std::string& url, const std::string& body) {
    logLine("go proxy to send post request", url);
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body;
    request.headers = {"Content-Type: application/json"};
    request.clock = clock;
    request.statusOnly = true;
    auto response = httpRequest(request);
    if (!response) {
        logLine("post request faild");
        logLine(response.error());
        return 500;
    }
    return response->status;
}
