// Reading a file or a stream whole, up to a size no property list reaches.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "platform/result/result.h"

namespace ns::files {

/// The most any reader of ours takes from one file or stream: template
/// files, defaults domains, scripts and property lists on standard input.
/// A domain holding ten thousand templates is about 3 MiB, so no real file
/// comes near it; what is larger is refused before it can exhaust memory
/// (a sparse file of a terabyte, /dev/zero on standard input).
inline constexpr std::size_t kMaxReadBytes = std::size_t{256} << 20;

/// What reading failed on, named for messages: "larger than 256 MiB".
std::string tooLargeText();

/// Reads `fd` from where it stands to its end. On a read error, or once more
/// than kMaxReadBytes arrived, an error whose message is the cause alone (for
/// the caller to put after the name of what it read). `expectedSize` (a
/// regular file's size) only sizes the buffer; a file that grows or shrinks
/// meanwhile is read as it is.
Result<std::string> readToEnd(int fd, std::size_t expectedSize = 0);

/// Opens the file at `path` for reading, with `st` its status; a directory
/// is refused (it opens like a file but reads as nothing, which would pass
/// for an empty input). An error whose message is the cause alone.
Result<int> openInputFile(const std::string& path, struct stat& st);

/// Reads standard input when `path` is "-", else what the file at `path`
/// gives, read as a stream (a FIFO or a device too, but not a directory), at
/// most kMaxReadBytes. An error whose message is the cause alone.
Result<std::string> readInput(const std::string& path);

}  // namespace ns::files
