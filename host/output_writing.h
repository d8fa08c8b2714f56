// Writing what the host prints, with every failure said: a closed standard
// output or a full disk must not pass for a run that printed.
#pragma once

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace host {

/// Fills standard input, output and error when the host was started with any
/// of them closed, with /dev/null opened the wrong way round, so that using
/// them fails with "Bad file descriptor" as before. Without this, the first
/// file the host opens would take the free number, and what it prints would
/// go into that file (a template file, the defaults).
void occupyClosedStandardStreams();

/// Writes all of `text` to `out` and flushes it. None when that worked,
/// otherwise why not ("Bad file descriptor", "No space left on device").
std::optional<std::string> writeAll(std::FILE* out, std::string_view text);

/// Raised when a `print` step cannot write the panel's state; the run ends
/// with the status of a failed run.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace host
