/*
 * Reads a descriptor, a named file or standard input whole into a string, refusing more than
 * kMaxReadBytes. readInput picks the source, openInputFile opens a path and fills in its status,
 * and readToEnd does the reading for both. The size check before reading spares the work on a
 * large regular file; the one inside readToEnd also catches streams and files that grow.
 */
#include "platform/files/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace ns::files {

namespace {

constexpr std::size_t kChunk = 65536;

}  // namespace

std::string tooLargeText() { return "larger than " + std::to_string(kMaxReadBytes >> 20) + " MiB"; }

Result<std::string> readToEnd(int fd, std::size_t expectedSize) {
    std::string contents;
    try {
        // One byte more than the size, so that the end shows without a regrowth.
        contents.resize(std::min(expectedSize, kMaxReadBytes) + 1);
        std::size_t have = 0;
        for (;;) {
            // A full buffer does not mean the end was reached. It is never larger than
            // kMaxReadBytes + 1, so filling that last byte proves the input too large, while one
            // of exactly the cap still passes. From an expected size of 0 it grows to 1, 65537,
            // then 131074 bytes.
            if (have == contents.size()) {
                if (have > kMaxReadBytes) return failure(tooLargeText());
                contents.resize(std::min(have + std::max(have, kChunk), kMaxReadBytes + 1));
            }
            ssize_t n = ::read(fd, contents.data() + have, contents.size() - have);
            if (n < 0) {
                if (errno == EINTR) continue;
                return failure(std::strerror(errno));
            }
            if (n == 0) break;
            have += static_cast<std::size_t>(n);
        }
        contents.resize(have);
        return contents;
    } catch (const std::bad_alloc&) {
        // Below the cap, but more than this machine has to spare.
        return failure(std::strerror(ENOMEM));
    }
}

Result<int> openInputFile(const std::string& path, struct stat& st) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(std::strerror(errno));
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // A folder is named as the read error it is.
        Error error = failure(std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno));
        ::close(fd);
        return error;
    }
    return fd;
}

Result<std::string> readInput(const std::string& path) {
    if (path == "-") return readToEnd(STDIN_FILENO);
    struct stat st {};
    Result<int> opened = openInputFile(path, st);
    if (!opened) return opened.error;
    const int fd = *opened;
    // A pipe or device has no size to go by, so readToEnd starts with a one-byte buffer and grows
    // it.
    const std::size_t expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
    if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > kMaxReadBytes) {
        ::close(fd);
        return failure(tooLargeText());
    }
    auto read = readToEnd(fd, expected);
    ::close(fd);
    return read;
}

}  // namespace ns::files
