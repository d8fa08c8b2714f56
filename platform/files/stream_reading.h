// Reading inputs that need not be regular files: pipes, FIFOs and character
// devices, as "<(command)" and /dev/stdin give them to a tool.
#pragma once

#include <cstddef>
#include <string>

namespace ns::files {

/// The most a stream may hold. A stream has no size to check beforehand, and
/// one that never ends (/dev/zero, `yes |`) must not take all the memory.
inline constexpr std::size_t kMaxStreamBytes = std::size_t{256} << 20;

/// Reads `fd` to its end into `contents`. False with `error` set, naming
/// `name`, when a read fails or the stream holds more than `limit` bytes.
bool readStream(int fd, const std::string& name, std::string& contents, std::size_t limit, std::string* error);

/// Reads a whole regular file (as readFile does), or a FIFO or character
/// device as a stream of at most `limit` bytes. Directories and other kinds
/// of file are refused. Opening a FIFO waits for its writer, as reading a
/// pipe does; use readFile where an input must never block.
bool readFileOrStream(const std::string& path, std::string& contents, std::string* error,
                      std::size_t limit = kMaxStreamBytes);

}  // namespace ns::files
