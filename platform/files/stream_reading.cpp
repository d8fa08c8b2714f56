/*
 * Fills the caller's string from a path or a descriptor and reports failure as false plus a
 * message. readFileOrStream sorts paths by kind: regular files go to readFile, FIFOs and character
 * devices are opened and drained by readStream, and the rest are refused. The limit binds the
 * stream branch alone; it is not passed to readFile.
 */
#include "platform/files/stream_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/atomic_file.h"

namespace ns::files {

namespace {

// Returns false so that callers can report and leave in one statement; a null `error` drops the
// message.
bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Whole mebibytes are shortened and the rest stay exact: 268435456 gives "256 MiB", 1572864 gives
// "1572864 bytes".
std::string sizeText(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

bool readStream(int fd, const std::string& name, std::string& contents, std::size_t limit, std::string* error) {
    contents.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error, "cannot read " + name + ": " + std::strerror(errno));
        }
        if (n == 0) return true;
        // The contents never outgrow the limit, so this subtraction cannot wrap. With a limit of
        // 100000 and 65536 bytes held, 34464 more fit and 34465 are refused.
        if (static_cast<std::size_t>(n) > limit - contents.size()) {
            contents.clear();
            return fail(error, "cannot read " + name + ": it holds more than " + sizeText(limit) +
                                   ", the most a stream may hold");
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
}

bool readFileOrStream(const std::string& path, std::string& contents, std::string* error, std::size_t limit) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(error, "cannot open " + path + ": " + std::strerror(errno));
    if (S_ISREG(st.st_mode)) return readFile(path, contents, error);
    if (S_ISDIR(st.st_mode)) return fail(error, "cannot read " + path + ": " + std::strerror(EISDIR));
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
        return fail(error, "cannot read " + path + ": not a regular file, a pipe or a character device");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(error, "cannot open " + path + ": " + std::strerror(errno));
    // What was opened is checked again: the path may have changed meanwhile.
    if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        ::close(fd);
        return fail(error, "cannot read " + path + ": it changed while it was opened");
    }
    bool read = readStream(fd, path, contents, limit, error);
    ::close(fd);
    return read;
}

}  // namespace ns::files
