/*
 * Passes each message, under one mutex, either to the installed sink as it is or to standard error
 * with a time and process prefix.
 */
#include "platform/foundation/log.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/foundation/process_info.h"

namespace ns {

namespace {
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
LogSink& sink() {
    static LogSink s;
    return s;
}
}  // namespace

std::string logLine(std::string_view message) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    localtime_r(&tv.tv_sec, &tm);
    char stamp[64];
    std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    // Continues where strftime stopped; the division drops the rest of the microseconds, so 45678
    // gives ".045".
    std::snprintf(stamp + n, sizeof stamp - n, ".%03ld", static_cast<long>(tv.tv_usec / 1000));
    std::string line = stamp;
    line += ' ';
    line += ProcessInfo::processName();
    line += '[' + std::to_string(static_cast<long>(getpid())) + "] ";
    line += message;
    return line;
}

void logMessage(std::string_view message) {
    std::lock_guard lock(logMutex());
    if (sink()) {
        // The sink runs with the mutex held, and the mutex is not recursive: a sink must not log
        // or call setLogSink.
        sink()(message);
        return;
    }
    std::string line = logLine(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

LogSink setLogSink(LogSink s) {
    std::lock_guard lock(logMutex());
    LogSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

}  // namespace ns
