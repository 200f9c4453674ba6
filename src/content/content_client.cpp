/*
 * Drives one reused easy handle inside a multi handle, so a transfer advances only while a caller
 * is in openResponse or readBody. openResponse pumps until onHeader has seen the final header
 * block. readBody then lends its buffer to onBody through target, room and filled, resumes a
 * paused transfer and pumps until the buffer is full, the body ends or the deadline passes. What
 * one callback delivers beyond the buffer waits in overflow for the next readBody.
 */
#include "content/content_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/http.hpp"
#include "base/json_record.hpp"

struct ContentClient {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool active = false;        // the easy handle is in the multi handle
    bool done = false;          // the transfer has finished
    CURLcode result = CURLE_OK;
    bool headersDone = false;
    bool redirecting = false;   // the current header block carries a Location
    bool paused = false;        // the write callback paused the transfer
    // Where the write callback puts body bytes during readBody.
    char* target = nullptr;
    size_t room = 0;
    size_t filled = 0;
    // Bytes of one callback that did not fit the caller's buffer; handed out first next time.
    std::vector<char> overflow;
    size_t overflowAt = 0;
    long connections = 0;
};

void ContentClientDeleter::operator()(ContentClient* client) const {
    if (!client) return;
    // The easy handle must leave the multi handle before either is cleaned up.
    closeResponse(*client);
    if (client->easy) curl_easy_cleanup(client->easy);
    if (client->multi) curl_multi_cleanup(client->multi);
    delete client;
}

namespace {

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<ContentClient*>(user);
    size_t total = size * count;
    size_t space = c->target ? c->room - c->filled : 0;
    if (space == 0 && total > 0) {
        // Nobody is reading: keep the bytes in curl and stop reading the connection.
        c->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    size_t take = std::min(space, total);
    std::memcpy(c->target + c->filled, data, take);
    c->filled += take;
    // With room 100, filled 60 and 70 bytes arriving, 40 are copied and 30 kept. The assign loses
    // nothing: readBody drains overflow before it lets curl run, and a full buffer makes the next
    // callback pause.
    if (take < total) {
        c->overflow.assign(data + take, data + total);
        c->overflowAt = 0;
    }
    return total;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<ContentClient*>(user);
    size_t total = size * count;
    std::string_view line(data, total);
    // Each answer in a redirect chain starts with its own status line, so a Location seen in an
    // earlier one must not count for this one.
    if (line.starts_with("HTTP/")) {
        c->redirecting = false;
    } else if (line.size() >= 9 && keyEqualsFold(line.substr(0, 9), "location:")) {
        c->redirecting = true;
    } else if (line == "\r\n" || line == "\n") {
        // A blank line ends a header block: a 100, or a 302 with Location, leaves headersDone
        // unset, while a 200 or a 304 without Location sets it.
        long status = 0;
        curl_easy_getinfo(c->easy, CURLINFO_RESPONSE_CODE, &status);
        // Interim answers and followed redirects are not the answer.
        if (status >= 200 && !(status >= 300 && status < 400 && c->redirecting)) c->headersDone = true;
    }
    return total;
}

// One round of curl's work; notes the end of the transfer.
void pump(ContentClient& c) {
    int running = 0;
    curl_multi_perform(c.multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(c.multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == c.easy) {
            c.done = true;
            c.result = msg->data.result;
        }
    }
}

// Waits at most 100 ms a round, so readBody looks at its clock again even when the socket stays
// silent.
void waitForSocket(ContentClient& c, int64_t ms) {
    curl_multi_poll(c.multi, nullptr, 0, static_cast<int>(std::clamp<int64_t>(ms, 0, 100)), nullptr);
}

}  // namespace

Result<ContentClientPtr> makeContentClient() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ContentClientPtr client(new ContentClient);
    client->multi = curl_multi_init();
    client->easy = curl_easy_init();
    if (!client->multi || !client->easy) return fail("curl init failed");
    curl_multi_setopt(client->multi, CURLMOPT_MAXCONNECTS, 8L);
    CURL* e = client->easy;
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    applyTransferRules(e);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 3600L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    // curl keeps this raw pointer for the callbacks, so the client must stay at its heap address;
    // moving the owning pointer does not change it.
    curl_easy_setopt(e, CURLOPT_WRITEDATA, client.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, client.get());
    return client;
}

Result<long> openResponse(ContentClient& c, const std::string& url) {
    closeResponse(c);
    c.done = false;
    c.result = CURLE_OK;
    c.headersDone = false;
    c.redirecting = false;
    c.paused = false;
    c.target = nullptr;
    c.room = c.filled = 0;
    c.overflow.clear();
    c.overflowAt = 0;
    curl_easy_setopt(c.easy, CURLOPT_URL, url.c_str());
    // On failure active stays false, and a later readBody reports that no response is open.
    if (curl_multi_add_handle(c.multi, c.easy) != CURLM_OK) return fail("cannot start the request");
    c.active = true;
    for (;;) {
        pump(c);
        if (c.headersDone) break;
        if (c.done) {
            if (c.result != CURLE_OK) {
                std::string error = curl_easy_strerror(c.result);
                closeResponse(c);
                return fail(error);
            }
            break;
        }
        waitForSocket(c, 100);
    }
    long status = 0;
    curl_easy_getinfo(c.easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

BodyRead readBody(ContentClient& c, char* data, size_t size, const Clock& clock, int64_t deadlineMs) {
    BodyRead out;
    if (!c.active) return {0, BodyEnd::Failed, "no open response"};
    c.target = data;
    c.room = size;
    c.filled = 0;
    // Held bytes come before anything still in curl, so they go out first. With 30 held and size
    // 10, three calls are served from overflow alone.
    size_t fromOverflow = std::min(size, c.overflow.size() - c.overflowAt);
    if (fromOverflow) {
        std::memcpy(data, c.overflow.data() + c.overflowAt, fromOverflow);
        c.overflowAt += fromOverflow;
        c.filled = fromOverflow;
    }
    // Takes the count before clearing it, and drops the pointer to the caller's buffer, which is
    // only lent for this call.
    auto finish = [&](BodyEnd end, std::string error = {}) {
        out = {c.filled, end, std::move(error)};
        c.target = nullptr;
        c.room = c.filled = 0;
        return out;
    };
    bool overflowEmpty = c.overflowAt >= c.overflow.size();
    // Returning before the resume matters: overflow may still hold bytes, and a callback now could
    // find no space.
    if (c.filled == size) return finish(BodyEnd::Full);
    if (c.paused) {
        // Cleared before the resume, because curl may run onBody inside curl_easy_pause and that
        // call may set paused again.
        c.paused = false;
        curl_easy_pause(c.easy, CURLPAUSE_CONT);  // may hand over held bytes at once
    }
    for (;;) {
        if (c.filled == size) return finish(BodyEnd::Full);
        overflowEmpty = c.overflowAt >= c.overflow.size();
        // The end is tested before the deadline, so a body that is already complete is not
        // reported as TimedOut.
        if (c.done && !c.paused && overflowEmpty) {
            if (c.result == CURLE_OK) return finish(BodyEnd::End);
            return finish(BodyEnd::Failed, curl_easy_strerror(c.result));
        }
        int64_t left = deadlineMs - clock.nowMs();
        // Bytes placed so far are still counted in n and the response stays open, so another
        // readBody can go on from here.
        if (left <= 0) return finish(BodyEnd::TimedOut);
        pump(c);
        if (c.filled == size || c.done) continue;
        waitForSocket(c, left);
    }
}

void closeResponse(ContentClient& c) {
    if (!c.active) return;
    long opened = 0;
    // curl counts the connections this transfer had to open, 0 when a cached one was reused, so
    // the total grows by new connections only.
    if (curl_easy_getinfo(c.easy, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK) c.connections += opened;
    curl_multi_remove_handle(c.multi, c.easy);
    c.active = false;
    c.target = nullptr;
    c.overflow.clear();
    c.overflowAt = 0;
}

long connectionsOpened(const ContentClient& c) { return c.connections; }
