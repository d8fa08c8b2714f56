#include "platform/files/atomic_file.h"

#include "platform/files/bounded_read.h"
#include "platform/files/replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ns::files {

namespace {

// A file kept behind a link is behind one, or a few when a folder was moved
// and linked back; a longer chain is a loop, or someone making a path long
// enough to slip a link in while it is followed.
constexpr int kMaxSymbolicLinkHops = 8;

// mkostemp's pattern, kept in one place so that the sweep of orphans matches
// exactly what the writer creates.
constexpr std::string_view kTemporarySuffix = ".tmp-";
constexpr std::size_t kTemporaryRandomLength = 6;

bool isLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string describeErrno(int error) { return std::strerror(error); }

std::string baseNameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string octalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The kernel's rule for following a link (fs.protected_symlinks), applied to
// every link this writer follows itself: a link in a sticky folder that
// others may write to, such as /tmp, is followed only when it is the user's
// own or its owner owns the folder. Anyone may put a link there, so without
// the rule a link could send the write to any file the user may replace.
Result<void> mayFollow(const std::string& link, const struct stat& linkStat) {
    const uid_t user = ::geteuid();
    if (linkStat.st_uid == user) return {};
    const std::string folder = directoryOf(link);
    struct stat at {};
    if (::stat(folder.c_str(), &at) != 0)
        return failure("will not follow the link " + link + ": cannot examine its folder " + folder + ": " +
                       describeErrno(errno));
    const bool shared = (at.st_mode & S_ISVTX) && (at.st_mode & S_IWOTH);
    if (!shared || at.st_uid == linkStat.st_uid) return {};
    return failure("will not follow the link " + link + ": it belongs to another user (uid " +
                   std::to_string(linkStat.st_uid) + ") and lies in " + folder +
                   ", a sticky folder that others may write to and that user does not own");
}

}  // namespace

std::string directoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Result<std::string> resolveSymbolicLinks(const std::string& path) {
    // Every name of the path is walked, folders too: the kernel would follow
    // a link to a folder without asking where fs.protected_symlinks is off,
    // and the rule is the same for it. What is left to walk is kept as a list
    // of names, the first one next; a link's own names go in front of it.
    std::vector<std::string> left;
    auto pushNames = [&left](std::string_view text) {
        std::vector<std::string> names;
        for (std::size_t at = 0; at <= text.size();) {
            std::size_t slash = text.find('/', at);
            if (slash == std::string_view::npos) slash = text.size();
            if (slash > at) names.emplace_back(text.substr(at, slash - at));
            at = slash + 1;
        }
        left.insert(left.end(), names.rbegin(), names.rend());
    };
    pushNames(path);
    std::string current = !path.empty() && path[0] == '/' ? "/" : "";
    auto join = [](const std::string& folder, const std::string& name) {
        if (folder.empty()) return name;
        return folder == "/" ? "/" + name : folder + "/" + name;
    };
    int hops = 0;
    while (!left.empty()) {
        const std::string name = std::move(left.back());
        left.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            // What was walked holds no link any more, so its parent is
            // found by the names alone.
            const bool above = current.empty() || current == ".." || current.ends_with("/..");
            if (above) current = join(current, "..");
            else if (current != "/") current = directoryOf(current) == "." ? "" : directoryOf(current);
            continue;
        }
        const std::string next = join(current, name);
        struct stat st {};
        const bool exists = lstat(next.c_str(), &st) == 0;
        if (!exists || !S_ISLNK(st.st_mode)) {
            current = next;
            // A name that does not exist ends the walk: the rest is joined
            // as it stands, and whatever uses the path says it is missing.
            for (; !exists && !left.empty(); left.pop_back()) current = join(current, left.back());
            continue;
        }
        if (++hops > kMaxSymbolicLinkHops)
            return failure("cannot follow the symbolic link " + path + ": " + describeErrno(ELOOP) + " (more than " +
                           std::to_string(kMaxSymbolicLinkHops) + " links)");
        if (auto allowed = mayFollow(next, st); !allowed) return allowed.error;
        std::vector<char> buffer(PATH_MAX + 1);
        ssize_t n = readlink(next.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buffer.size())
            return failure("cannot follow the symbolic link " + next + ": " +
                           describeErrno(n < 0 ? errno : ENAMETOOLONG));
        const std::string link(buffer.data(), static_cast<std::size_t>(n));
        if (!link.empty() && link[0] == '/') current = "/";
        pushNames(link);
    }
    // An empty path stays empty; a path of "." alone is the folder itself.
    if (current.empty() && !path.empty()) current = ".";
    return current;
}

bool syncDirectory(const std::string& directory) {
    int dfd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    bool ok = ::fsync(dfd) == 0;
    ::close(dfd);
    return ok;
}

namespace detail {

bool writeAll(int fd, const char* bytes, std::size_t size, int& error) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

Result<Replacement> beginReplacement(const std::string& path, mode_t mode) {
    auto resolved = resolveSymbolicLinks(path);
    if (!resolved) return resolved.error;
    Replacement r;
    r.target = std::move(*resolved.value);
    // A rename over a device or a FIFO would put a regular file in its place
    // (as root, /dev/null itself); only a regular file is ever replaced.
    struct stat st {};
    if (::lstat(r.target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return failure("will not replace " + r.target + ": " +
                           (S_ISDIR(st.st_mode) ? "a directory" : "not a regular file"));
        // A rename gives the path a new file, so the other names of a file
        // with hard links would keep the old one: the link would be cut
        // without a word. Such a file is refused, as a symbolic link that
        // leads astray is.
        if (st.st_nlink > 1)
            return failure("will not replace " + r.target +
                           ": it has other hard links, which a replacement would cut off");
        // Its owner made it read-only to keep it; root could write it anyway,
        // and a rename would not even ask.
        if ((st.st_mode & S_IWUSR) == 0)
            return failure("will not replace " + r.target + ": it is read-only (mode " + octalMode(st.st_mode) +
                           ")");
    }
    std::string temp = r.target + std::string(kTemporarySuffix) + std::string(kTemporaryRandomLength, 'X');
    std::vector<char> templ(temp.begin(), temp.end());
    templ.push_back('\0');

    // mkostemp creates the file 0600; narrow further if asked, never widen.
    r.fd = mkostemp(templ.data(), O_CLOEXEC);
    if (r.fd < 0)
        return failure("cannot create a temporary file in " + directoryOf(r.target) + ": " + describeErrno(errno));
    r.temp.assign(templ.data());
    if ((mode & 0600) != 0600 && fchmod(r.fd, mode & 0600) != 0)
        return abandonedBecause(r, "cannot set the mode of", errno);
    return r;
}

void abandonReplacement(Replacement& r) {
    if (r.fd >= 0) ::close(r.fd);
    r.fd = -1;
    if (!r.temp.empty()) ::unlink(r.temp.c_str());
    r.temp.clear();
}

Error abandonedBecause(Replacement& r, const std::string& what, int error) {
    abandonReplacement(r);
    return failure(what + " " + r.target + ": " + describeErrno(error));
}

Result<void> finishReplacement(Replacement& r, Durability durability) {
    if (durability == Durability::Sync && fsync(r.fd) != 0) return abandonedBecause(r, "cannot flush", errno);
    const int fd = r.fd;
    r.fd = -1;
    if (::close(fd) != 0) return abandonedBecause(r, "cannot write", errno);
    if (::rename(r.temp.c_str(), r.target.c_str()) != 0) return abandonedBecause(r, "cannot replace", errno);
    r.temp.clear();
    // The new name is in place and the old contents are gone, so a failed
    // directory flush cannot be reported as "nothing changed"; the file itself
    // is already on disk.
    if (durability == Durability::Sync) syncDirectory(directoryOf(r.target));
    return {};
}

}  // namespace detail

Result<void> writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode,
                                 Durability durability) {
    auto replacement = detail::beginReplacement(path, mode);
    if (!replacement) return replacement.error;
    int err = 0;
    if (!detail::writeAll(replacement->fd, bytes.data(), bytes.size(), err))
        return detail::abandonedBecause(*replacement, "cannot write", err);
    return detail::finishReplacement(*replacement, durability);
}

int removeOrphanedTemporaries(const std::string& path) {
    auto resolved = resolveSymbolicLinks(path);
    if (!resolved) return 0;
    const std::string& target = *resolved.value;
    const std::string directory = directoryOf(target);
    const std::string prefix = baseNameOf(target) + std::string(kTemporarySuffix);
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + kTemporaryRandomLength || !name.starts_with(prefix)) continue;
        // mkostemp fills in letters and digits only. Anything else is not ours:
        // "Domain.plist.tmp-.plist" is the file of the domain "Domain.plist.tmp-".
        if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), isLetterOrDigit))
            continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    if (removed > 0) syncDirectory(directory);
    return removed;
}

Result<std::string> readFile(const std::string& path) {
    // O_NONBLOCK so that a FIFO put where a file belongs cannot hang the reader.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failure("cannot open " + path + ": " + describeErrno(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return failure("cannot read " + path + ": " + (e == EISDIR ? describeErrno(e) : "not a regular file"));
    }
    auto read = static_cast<std::uintmax_t>(st.st_size) > kMaxReadBytes
                    ? Result<std::string>(failure(tooLargeText()))
                    : readToEnd(fd, static_cast<std::size_t>(st.st_size));
    ::close(fd);
    if (!read) return failure("cannot read " + path + ": " + read.error.message);
    return read;
}

}  // namespace ns::files
