/*
 * Serves the files below one folder over HTTP on the loopback address and can spoil chosen answers
 * on request. Starting binds the port, registers the routes and runs httplib on a thread of its
 * own. Each file request goes to serveFile, which counts it, takes at most one queued fault and
 * sends the body piece by piece from a callback. Request threads and callers share the faults, the
 * counters and the stop flag under one mutex. Destruction raises the stop flag first, so that
 * waiting sends end before the listening thread is joined.
 */
#include "content_server.hpp"
#include "connections.hpp"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

// The lock guards stopping, faults, stats and clientPorts. root and port are set before the
// listening thread starts, so request threads read them without it.
struct ContentServer {
    httplib::Server http;
    std::filesystem::path root;
    int port = 0;
    std::thread thread;
    mutable std::mutex lock;
    std::condition_variable wake;  // ends stalls and slow sends at stop
    bool stopping = false;
    std::vector<Fault> faults;
    ServerStats stats;
    // Ports already counted in stats.connections: ten requests on one kept-alive connection share
    // a port and count once.
    std::set<int> clientPorts;
};

namespace {

// Waits up to ms; false when the server is stopping.
bool pause(ContentServer& s, int64_t ms) {
    std::unique_lock guard(s.lock);
    // The predicate is tested before sleeping and after each wake-up, so a stop raised earlier
    // ends the wait at once and a spurious wake-up does not shorten it.
    s.wake.wait_for(guard, std::chrono::milliseconds(ms), [&] { return s.stopping; });
    return !s.stopping;
}

// Takes the oldest fault that matches the path, so faults queued for one file apply in the order
// they were added. With times 2, the first request leaves 1 and the second removes the fault; with
// times 0 it stays until cleared.
std::optional<Fault> takeFault(ContentServer& s, const std::string& path) {
    std::lock_guard guard(s.lock);
    for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
        if (!it->path.empty() && it->path != path) continue;
        // Copied first, because erase invalidates the iterator.
        Fault f = *it;
        if (it->times > 0 && --it->times == 0) s.faults.erase(it);
        return f;
    }
    return std::nullopt;
}

// Compares whole segments between slashes, so "/a/../b" is refused but "/a..b" passes. A backslash
// is refused anywhere, since Windows takes it as a separator too.
bool insideRoot(const std::string& path) {
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return path.find('\\') == std::string::npos;
}

void serveFile(ContentServer& s, const httplib::Request& req, httplib::Response& res) {
    {
        // Counted before the file is looked up, so 404 and fault answers are in the statistics as
        // well. The block must end before takeFault, which locks the same non-recursive mutex.
        std::lock_guard guard(s.lock);
        ++s.stats.requests[req.path];
        s.stats.userAgents.insert(req.get_header_value("User-Agent"));
        if (s.clientPorts.insert(req.remote_port).second) ++s.stats.connections;
        s.stats.ranges[req.path].push_back(req.get_header_value("Range"));
    }
    // relative_path drops the leading slash; joining an absolute path would replace root instead
    // of extending it.
    auto file = s.root / std::filesystem::path(req.path).relative_path();
    std::error_code ec;
    // Checked before a fault is taken, so a request for a missing file does not use one up.
    if (!insideRoot(req.path) || !std::filesystem::is_regular_file(file, ec)) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    // Without a match, a default Fault has every effect switched off, and the code below needs no
    // separate case.
    auto fault = takeFault(s, req.path).value_or(Fault{});
    if (fault.status) {
        const_cast<httplib::Request&>(req).ranges.clear();  // the short text whole, whatever was asked
        res.status = fault.status;
        res.set_content("fault " + std::to_string(fault.status), "text/plain");
        return;
    }
    auto size = static_cast<int64_t>(std::filesystem::file_size(file, ec));
    // A strong validator from the file's size and time; a range guarded by another one, or a
    // server told to ignore ranges, gets the whole file.
    auto mtime = std::filesystem::last_write_time(file, ec).time_since_epoch().count();
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(size), static_cast<unsigned long long>(mtime));
    // Only the header is withheld; If-Range is still compared with the computed tag.
    if (!fault.noValidator) res.set_header("ETag", etag);
    // httplib cuts the body to req.ranges after the handler returns, so emptying them is what
    // yields the whole file. The tag is compared as text with its quotes, so an If-Range holding a
    // date never matches.
    if (fault.ignoreRange || (req.has_header("If-Range") && req.get_header_value("If-Range") != etag))
        const_cast<httplib::Request&>(req).ranges.clear();
    // With 1000 bytes, bytes=1000- is refused while bytes=999- gets the last byte. httplib stores
    // a suffix range such as bytes=-500 with first = -1, which passes here.
    if (req.ranges.size() == 1 && req.ranges[0].first >= 0 && req.ranges[0].first >= size) {
        // A range from the file's end or beyond: nothing of it exists, as nginx answers.
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_content("range not satisfiable", "text/plain");
        return;
    }
    if (size == 0) {
        // httplib closes the connection after an empty provided body; a plain empty body keeps it.
        res.set_content("", "application/octet-stream");
        return;
    }
    // Shared, because the callback outlives this handler and std::function needs copyable
    // captures, which a stream is not.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (fault.endless) {
        // The buffer starts as zeros and is filled from the file only while offset lies inside it.
        // A file of 100000 bytes goes out as 65536 and 34464 bytes, then 65536 zeros per call
        // until the client leaves or the server stops.
        res.set_chunked_content_provider("application/octet-stream", [&s, in, size](size_t offset, httplib::DataSink& sink) {
            std::vector<char> data(64 * 1024, '\0');
            auto piece = static_cast<int64_t>(data.size());
            if (static_cast<int64_t>(offset) < size) {
                piece = std::min<int64_t>(piece, size - static_cast<int64_t>(offset));
                in->seekg(static_cast<std::streamoff>(offset));
                in->read(data.data(), piece);
            }
            {
                std::lock_guard guard(s.lock);
                if (s.stopping) return false;
            }
            return sink.write(data.data(), static_cast<size_t>(piece));
        });
        return;
    }
    int clientPort = req.remote_port;
    // Kept outside the callback so that one response stalls once, however many calls follow.
    auto stalled = std::make_shared<bool>(false);
    // httplib calls this repeatedly with the next offset and the length still owed; returning
    // false ends the connection. The offset is a position in the file even for a range, so a range
    // starting beyond stallAfter stalls at its first call.
    res.set_content_provider(
        static_cast<size_t>(size), "application/octet-stream",
        [&s, in, fault, size, clientPort, stalled, path = req.path](size_t offsetU, size_t lengthU, httplib::DataSink& sink) {
            auto offset = static_cast<int64_t>(offsetU);
            int64_t limit = size - fault.shortBy;
            if (offset >= limit) return false;  // closes the connection short of the length
            if (fault.resetAfter >= 0 && offset >= fault.resetAfter) {
                resetConnection(s.port, clientPort);
                return false;
            }
            if (fault.stallAfter >= 0 && offset >= fault.stallAfter && !*stalled) {
                *stalled = true;
                {
                    // Counted before the wait, so the statistics show a stall while it is still
                    // going on.
                    std::lock_guard guard(s.lock);
                    ++s.stats.stallsStarted;
                }
                if (!pause(s, fault.stallMs)) return false;
            }
            // Never past what was asked: a range ends before the file does.
            int64_t piece = std::min<int64_t>({limit - offset, static_cast<int64_t>(lengthU), 64 * 1024});
            // About a twentieth of a second's worth per piece: at rate 1000 that is 50 bytes
            // followed by a 50 ms pause. The minimum of 1 keeps rates below 20 moving.
            if (fault.rate > 0) piece = std::min<int64_t>(piece, std::max<int64_t>(1, fault.rate / 20));
            if (fault.dripMs > 0) piece = 1;
            // Ends the piece exactly at the next mark, as marks are tested only at the start of a
            // call. With stallAfter 100000 the pieces are 65536 and 34464 bytes, and the next call
            // stalls. An unset mark of -1 is never ahead of offset.
            for (int64_t mark : {fault.stallAfter, fault.resetAfter}) {
                if (mark > offset) piece = std::min(piece, mark - offset);
            }
            std::vector<char> data(static_cast<size_t>(piece));
            in->seekg(offset);
            in->read(data.data(), piece);
            // The file may have become shorter since its size was announced; the answer then
            // breaks off instead of sending filler.
            if (in->gcount() != piece) return false;
            // A piece starting at 65536 with corruptAt 65540 has its byte 4 inverted; the file on
            // disk is untouched.
            if (fault.corruptAt >= offset && fault.corruptAt < offset + piece)
                data[static_cast<size_t>(fault.corruptAt - offset)] ^= 0xFF;
            if (!sink.write(data.data(), data.size())) return false;
            {
                std::lock_guard guard(s.lock);
                s.stats.bytesSent[path] += piece;
            }
            if (fault.rate > 0 && !pause(s, piece * 1000 / fault.rate)) return false;
            if (fault.dripMs > 0 && !pause(s, fault.dripMs)) return false;
            return true;
        });
}

// Text without a leading number, or one too large for 64 bits, gives the fallback; "12abc" gives
// 12.
int64_t number(const std::multimap<std::string, std::string>& params, const char* key, int64_t fallback) {
    auto it = params.find(key);
    if (it == params.end()) return fallback;
    try {
        return std::stoll(it->second);
    } catch (...) {
        return fallback;
    }
}

}  // namespace

// Missing parameters leave their effect off. Offsets use -1 for that, since 0 is a usable mark.
// Flags need a non-zero number: "true" does not parse and counts as off.
Fault faultFromParams(const std::multimap<std::string, std::string>& params) {
    Fault f;
    if (auto it = params.find("path"); it != params.end()) f.path = it->second;
    f.status = static_cast<int>(number(params, "status", 0));
    f.stallAfter = number(params, "stall_after", -1);
    f.stallMs = number(params, "stall_ms", 0);
    f.resetAfter = number(params, "reset_after", -1);
    f.shortBy = number(params, "short_by", 0);
    f.rate = number(params, "rate", 0);
    f.dripMs = number(params, "drip_ms", 0);
    f.corruptAt = number(params, "corrupt_at", -1);
    f.ignoreRange = number(params, "ignore_range", 0) != 0;
    f.endless = number(params, "endless", 0) != 0;
    f.noValidator = number(params, "no_validator", 0) != 0;
    f.times = static_cast<int>(number(params, "times", 1));
    return f;
}

void ContentServerDeleter::operator()(ContentServer* s) const {
    if (!s) return;
    {
        std::lock_guard guard(s->lock);
        // Set under the lock, so a thread in pause cannot miss it between testing the flag and
        // going to sleep.
        s->stopping = true;
    }
    s->wake.notify_all();
    s->http.stop();
    // Idle keep-alive connections would hold the server threads until their time-out.
    shutDownConnections(s->port);
    // The listening thread returns only after httplib's workers have finished, so no handler still
    // uses the server when it is deleted.
    if (s->thread.joinable()) s->thread.join();
    delete s;
}

ContentServerPtr startContentServer(const std::filesystem::path& root, int port) {
    ContentServerPtr s(new ContentServer);
    s->root = root;
    // The handlers keep this plain pointer; it stays valid when the owning pointer is moved to the
    // caller.
    auto* raw = s.get();
    // A thread per connection for up to 64 clients' connections: a download run keeps many open.
    s->http.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // As nginx does on kept-alive connections: a small answer is not held back waiting for the
    // acknowledgement of its head (which the client delays), at about 40 ms per answer.
    s->http.set_tcp_nodelay(true);
    s->http.set_keep_alive_max_count(1000000);
    s->http.set_keep_alive_timeout(2);
    // A client that stops reading (a paused download) keeps its connection for a minute, as with
    // nginx's default send_timeout; the library's own five seconds would end every pause longer
    // than that with a body cut short.
    s->http.set_write_timeout(60);
    s->http.Post("/_fault", [raw](const httplib::Request& req, httplib::Response& res) {
        addFault(*raw, faultFromParams(req.params));
        res.set_content("ok", "text/plain");
    });
    s->http.Post("/_fault/clear", [raw](const httplib::Request&, httplib::Response& res) {
        clearFaults(*raw);
        res.set_content("ok", "text/plain");
    });
    s->http.Get("/_stats", [raw](const httplib::Request&, httplib::Response& res) {
        // Works on a copy, so the lock is not held while the text is built.
        auto stats = serverStats(*raw);
        std::string body = "{\"connections\":" + std::to_string(stats.connections) +
                           ",\"stallsStarted\":" + std::to_string(stats.stallsStarted) + ",\"requests\":{";
        bool first = true;
        for (const auto& [path, count] : stats.requests) {
            body += (first ? "\"" : ",\"") + path + "\":" + std::to_string(count);
            first = false;
        }
        body += "},\"bytesSent\":{";
        first = true;
        for (const auto& [path, bytes] : stats.bytesSent) {
            body += (first ? "\"" : ",\"") + path + "\":" + std::to_string(bytes);
            first = false;
        }
        res.set_content(body + "}}", "application/json");
    });
    // httplib tries routes in the order they were added, so this catch-all must come after
    // /_stats.
    s->http.Get(".*", [raw](const httplib::Request& req, httplib::Response& res) { serveFile(*raw, req, res); });
    if (port == 0) {
        s->port = s->http.bind_to_any_port("127.0.0.1");
    } else {
        s->port = s->http.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    // Returning here still runs the deleter, which copes with a thread that was never started.
    if (s->port <= 0) return nullptr;
    // The port is already bound, so s->port is final before this thread starts. The wait below
    // lets the caller send requests, or destroy the server, right after the return.
    s->thread = std::thread([raw] { raw->http.listen_after_bind(); });
    while (!s->http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return s;
}

int serverPort(const ContentServer& s) { return s.port; }
std::string serverUrl(const ContentServer& s, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(s.port) + path;
}
void addFault(ContentServer& s, Fault fault) {
    std::lock_guard guard(s.lock);
    s.faults.push_back(std::move(fault));
}
void clearFaults(ContentServer& s) {
    std::lock_guard guard(s.lock);
    s.faults.clear();
}
ServerStats serverStats(const ContentServer& s) {
    std::lock_guard guard(s.lock);
    return s.stats;
}
// Joining here leaves the thread no longer joinable, so the deleter skips its own join.
void waitForever(ContentServer& s) {
    if (s.thread.joinable()) s.thread.join();
}
