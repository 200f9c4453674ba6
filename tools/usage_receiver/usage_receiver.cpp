/*
 * Runs an HTTP server on a thread of its own and turns each POST body into a list of name and
 * value pairs for a callback. startUsageReceiver binds the port before it starts the thread, so a
 * failed bind is known to the caller at once. Each request is then decoded and passed on under the
 * receiver's lock, and the reply is set after the callback returns. The handler and the thread
 * hold a plain pointer to the receiver, so the deleter ends the thread before it frees the memory.
 */
#include "usage_receiver.hpp"

#include <httplib.h>

#include <mutex>
#include <thread>

struct UsageReceiver {
    httplib::Server http;
    int port = 0;
    std::thread thread;
    std::mutex lock;  // one message at a time
};

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it is kept as it stands, so "%41" gives "A" but a
        // trailing "%4" stays "%4".
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}
}  // namespace

std::string fieldValue(const UsageMessage& message, const std::string& name) {
    for (const auto& [key, value] : message.fields)
        if (key == name) return value;
    return "";
}

UsageMessage decodeUsageMessage(const std::string& target, const std::string& body) {
    UsageMessage message{target, {}};
    // Decoding comes first because the separators may be encoded too: "a%3D1%26b%3D2" becomes
    // "a=1&b=2" and yields two fields.
    std::string text = percentDecoded(body);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        size_t equals = part.find('=');
        if (equals == std::string::npos)
            message.fields.emplace_back(part, "");
        else
            message.fields.emplace_back(part.substr(0, equals), part.substr(equals + 1));
        // For the last part this is one past the size, which ends the loop; an empty part between
        // two "&" still becomes a field with an empty name.
        start = end + 1;
    }
    return message;
}

std::string describeUsageMessage(int number, const UsageMessage& message) {
    std::string text = "usage message " + std::to_string(number) + ": " + fieldValue(message, "eventId") +
                       "  (POST " + message.target + ")\n";
    size_t width = 0;
    for (const auto& field : message.fields) width = std::max(width, field.first.size());
    for (const auto& [name, value] : message.fields)
        text += "    " + name + std::string(width - name.size(), ' ') + " = " + value + "\n";
    return text;
}

void UsageReceiverDeleter::operator()(UsageReceiver* receiver) const {
    if (!receiver) return;
    // Stopping makes listen_after_bind return, without which the join would not finish.
    receiver->http.stop();
    if (receiver->thread.joinable()) receiver->thread.join();
    delete receiver;
}

UsageReceiverPtr startUsageReceiver(std::function<void(const UsageMessage&)> onMessage, int port) {
    UsageReceiverPtr receiver(new UsageReceiver);
    auto* raw = receiver.get();
    raw->http.Post(".*", [raw, onMessage](const httplib::Request& req, httplib::Response& res) {
        std::string target = req.target.empty() ? req.path : req.target;
        {
            // The server handles requests on several threads, so callbacks need the lock to take
            // turns.
            std::lock_guard guard(raw->lock);
            onMessage(decodeUsageMessage(target, req.body));
        }
        res.set_content("{\"code\":0}", "application/json");
    });
    raw->port = port == 0 ? raw->http.bind_to_any_port("127.0.0.1") : (raw->http.bind_to_port("127.0.0.1", port) ? port : -1);
    // The deleter also runs here, with no thread to join yet.
    if (raw->port <= 0) return nullptr;
    raw->thread = std::thread([raw] { raw->http.listen_after_bind(); });
    while (!raw->http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return receiver;
}

int receiverPort(const UsageReceiver& receiver) { return receiver.port; }

void waitForever(UsageReceiver& receiver) {
    if (receiver.thread.joinable()) receiver.thread.join();
}
