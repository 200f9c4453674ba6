/*
 * Stamps each log line with local time and hands it to one replaceable sink, or to standard error
 * when none is set.
 */
#include "base/log.hpp"

#include "platform/platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex sinkLock;
// Built on first use, so logging during another file's static initialisation finds a constructed
// sink. Callers hold sinkLock.
LogSink& currentSink() {
    static LogSink sink;
    return sink;
}
}  // namespace

std::string logTimeStamp(std::time_t t) {
    std::tm local = platform::localTime(t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
    return buf;
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkLock);
    auto previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

void writeLogLine(const std::string& partsText) {
    std::string line = logTimeStamp(std::time(nullptr)) + partsText + "\n";
    std::lock_guard lock(sinkLock);
    if (currentSink()) {
        // Runs with sinkLock held, so a sink must not log or call setLogSink itself: the mutex is
        // not recursive.
        currentSink()(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void writeFatalLine(const std::string& partsText) {
    writeLogLine(partsText);
    std::exit(1);
}

void printLine(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
