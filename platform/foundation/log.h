// The platform log: one line per call on standard error, NSLog style:
// "2026-12-22 16:40:01.123 signbox-host[4242] message".
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/format.h"

namespace ns {

/// Writes one line; `message` is already formatted.
void logMessage(std::string_view message);

template <class... Args>
void NSLog(std::string_view fmt, const Args&... args) {
    logMessage(format(fmt, args...));
}

/// Receives every message (without the date and process prefix) in place of
/// standard error; tests and the host's progress display use it. An empty
/// function restores standard error. Returns the previous sink.
using LogSink = std::function<void(std::string_view message)>;
LogSink setLogSink(LogSink sink);

/// The line as it goes to standard error, prefix included.
std::string logLine(std::string_view message);

}  // namespace ns
