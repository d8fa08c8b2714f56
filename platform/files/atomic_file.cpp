#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ns::files {

namespace {

std::string describeErrno(int error) { return std::strerror(error); }

void setError(std::string* out, const std::string& message) {
    if (out) *out = message;
}

// The file to replace: a symbolic link's target, so that a domain kept on
// another disk through a link stays there and the link survives.
std::string resolveTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 16; ++hops) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> buffer(PATH_MAX);
        ssize_t n = readlink(current.c_str(), buffer.data(), buffer.size() - 1);
        if (n < 0) return current;
        std::string link(buffer.data(), static_cast<std::size_t>(n));
        if (!link.empty() && link[0] == '/') {
            current = link;
        } else {
            auto slash = current.rfind('/');
            current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
        }
    }
    return current;
}

std::string directoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, std::string_view bytes, int& error) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode, Durability durability,
                         std::string* error) {
    const std::string target = resolveTarget(path);
    const std::string directory = directoryOf(target);
    std::string temp = target + ".tmp-XXXXXX";
    std::vector<char> templ(temp.begin(), temp.end());
    templ.push_back('\0');

    // mkostemp creates the file 0600; narrow further if asked, never widen.
    int fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot create a temporary file in " + directory + ": " + describeErrno(errno));
        return false;
    }
    temp.assign(templ.data());
    auto fail = [&](const std::string& what, int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        setError(error, what + " " + target + ": " + describeErrno(err));
        return false;
    };
    if ((mode & 0600) != 0600 && fchmod(fd, mode & 0600) != 0) return fail("cannot set the mode of", errno);

    int err = 0;
    if (!writeAll(fd, bytes, err)) return fail("cannot write", err);
    if (durability == Durability::Sync && fsync(fd) != 0) return fail("cannot flush", errno);
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        setError(error, "cannot write " + target + ": " + describeErrno(e));
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        setError(error, "cannot replace " + target + ": " + describeErrno(e));
        return false;
    }
    if (durability == Durability::Sync) {
        int dfd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            // The new name is in place; a failed directory flush cannot undo it.
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return true;
}

bool readFile(const std::string& path, std::string& contents, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot open " + path + ": " + describeErrno(errno));
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        setError(error, "cannot read " + path + ": " + describeErrno(EISDIR));
        return false;
    }
    contents.clear();
    if (st.st_size > 0) contents.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            setError(error, "cannot read " + path + ": " + describeErrno(e));
            return false;
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace ns::files
