#include "platform/defaults/domain_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/defaults/domain_lock.h"
#include "platform/files/atomic_file.h"
#include "platform/files/atomic_file_writer.h"
#include "platform/foundation/process_info.h"
#include "platform/plist/plist.h"

namespace ns::defaults {

namespace {

constexpr std::string_view kDomainSuffix = ".plist";
// Neither a lock file nor a kept-aside copy ends in ".plist", so domainNames does not list them as
// domains.
constexpr std::string_view kLockSuffix = ".plist.lock";
constexpr std::string_view kKeptAsideInfix = ".plist.corrupt-";

// A second can hold several copies of one domain only when saves are failing
// in a tight loop; beyond this many the copy is refused rather than spinning.
constexpr int kMaxKeptAsideNamesPerSecond = 100;

std::string errnoText(int e) { return std::strerror(e); }

// write may take only part of the bytes, so the loop drops what was taken and goes on with the
// rest. On false, errno tells why.
bool writeAllTo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Fixed-width fields from year down to second, so copies of one domain sort by age when sorted by
// name.
std::string utcTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

// Whether `path` lies inside `directory` (both canonical).
bool isInside(const std::string& path, const std::string& directory) {
    // The character after the prefix must be a slash: /home/u2/x is not inside /home/u. An empty
    // directory, which canonical gives on failure, contains nothing, so the caller's test then
    // refuses.
    return !directory.empty() && path.size() > directory.size() &&
           path.compare(0, directory.size(), directory) == 0 &&
           (directory.back() == '/' || path[directory.size()] == '/');
}

// Empty when the path does not resolve, with errno left as realpath set it. realpath allocates the
// text, so it is copied and freed here.
std::string canonical(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string text = real;
    std::free(real);
    return text;
}

}  // namespace

// Gives back the path itself unless a link stands there; for a link, the real file to read and
// replace. Replacing that file rather than the name keeps the user's link in place.
Result<std::string> DomainStore::resolveDomainFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // A link is followed only to what the user could have written anyway,
    // and never so that a replacement splits a file's hard links.
    auto resolved = files::resolveSymbolicLinks(path);
    if (!resolved) return resolved.error;
    const std::string& target = *resolved;
    // realpath fails when the last component is missing, so below the folder is resolved alone and
    // the file's name put back: with /a leading to /b, /a/x.plist becomes /b/x.plist.
    std::string real = canonical(target);
    if (real.empty()) {
        // A link to a file not made yet: its folder must exist.
        const std::string folder = canonical(files::directoryOf(target));
        if (folder.empty()) return failure("cannot follow the link " + path + ": " + errnoText(errno));
        real = folder + "/" + target.substr(target.rfind('/') + 1);
    }
    auto refuse = [&](const std::string& why) {
        return failure("will not follow the link " + path + " to " + real + ": " + why);
    };
    struct stat at {};
    // A target that does not exist yet has no type, owner or link count to test; the rule for root
    // further down still applies to it.
    if (::stat(real.c_str(), &at) == 0) {
        if (!S_ISREG(at.st_mode)) return refuse("not a regular file");
        if (at.st_uid != ::geteuid()) return refuse("it belongs to another user");
        if (at.st_nlink != 1) return refuse("it has other hard links, which a replacement would cut off");
    }
    // Root owns every file, so ownership proves nothing: root follows a link
    // only into its own home.
    if (::geteuid() == 0 && !isInside(real, canonical(NSHomeDirectory())))
        return refuse("outside the home directory, and running as root");
    return real;
}

DomainStore::DomainStore(std::string directory) : m_directory(std::move(directory)) {
    while (m_directory.size() > 1 && m_directory.back() == '/') m_directory.pop_back();
}

// Refusing a leading dot also rules out "." and "..", and refusing slashes keeps pathFor inside
// the directory. A null character would cut the path short in system calls.
bool DomainStore::isValidDomainName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string DomainStore::pathFor(std::string_view name) const {
    return m_directory + "/" + std::string(name) + std::string(kDomainSuffix);
}

// An invalid name reads as a missing domain, whereas update and remove report it as an error. A
// refused link reads as Unreadable, so it is not mistaken for a domain that does not exist.
DomainSnapshot DomainStore::read(std::string_view name, const DomainSnapshot* previous) const {
    if (!isValidDomainName(name)) return DomainSnapshot{};
    auto file = resolveDomainFile(pathFor(name));
    if (!file) {
        DomainSnapshot refused;
        refused.state = DomainState::Unreadable;
        refused.problem = std::move(file.error.message);
        return refused;
    }
    return readDomainFile(*file, previous);
}

Result<void> DomainStore::ensureDirectory() const {
    // Create each missing level 0700: the domains hold passwords, and a
    // directory that others can list already tells them which tools we use.
    std::string partial;
    // Each round takes one more component: "/a/b" gives "/a", then "/a/b". The search starts at
    // pos + 1 so that it does not find the same slash again.
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        std::size_t next = m_directory.find('/', pos + 1);
        partial = m_directory.substr(0, next);
        pos = next;
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return failure("cannot create the directory " + partial + ": " + errnoText(errno));
    }
    // mkdir reports EEXIST for a plain file as well, so the finished path is examined here. stat
    // follows links, so a link to a directory will do.
    struct stat st {};
    if (::stat(m_directory.c_str(), &st) != 0)
        return failure("cannot use the directory " + m_directory + ": " + errnoText(errno));
    if (!S_ISDIR(st.st_mode))
        return failure("cannot use " + m_directory + " as the defaults directory: " + errnoText(ENOTDIR));
    return {};
}

// Replacing or unlinking a file needs write permission on its folder, not on the file, so the
// system would not stop either for a read-only file. A missing file may be created.
Result<void> DomainStore::mayReplace(const std::string& path) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return failure("cannot examine " + path + ": " + errnoText(errno));
    }
    if (!S_ISREG(st.st_mode))
        return failure("will not replace " + path + ": not a regular file");
    if (st.st_uid != ::geteuid())
        return failure("will not replace " + path + ": it belongs to another user");
    // Root could write it anyway; the user made it read-only to keep it.
    if ((st.st_mode & S_IWUSR) == 0)
        return failure("will not replace " + path + ": it is read-only");
    return {};
}

// On false, outcome.status is set and the caller must leave the damaged file where it is, since no
// full copy of it exists.
bool DomainStore::keepAside(std::string_view name, const DomainSnapshot& damaged, Outcome& outcome) {
    // A version already copied needs no second copy; outcome.keptAsidePath then stays as it was.
    if (std::find(m_keptAside.begin(), m_keptAside.end(), damaged.stamp) != m_keptAside.end()) return true;
    const std::string base = m_directory + "/" + std::string(name) + std::string(kKeptAsideInfix) + utcTimestamp();
    const std::string_view bytes = damaged.damagedBytes ? std::string_view(*damaged.damagedBytes) : "";
    for (int attempt = 0; attempt < kMaxKeptAsideNamesPerSecond; ++attempt) {
        // Names run base, base-2, base-3 and so on up to base-100. O_EXCL makes open fail on a
        // name already in use, so an earlier copy is not overwritten.
        std::string path = attempt == 0 ? base : base + "-" + std::to_string(attempt + 1);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            outcome.status =
                failure("cannot keep the damaged " + pathFor(name) + " aside as " + path + ": " + errnoText(errno));
            return false;
        }
        bool ok = writeAllTo(fd, bytes) && ::fsync(fd) == 0;
        int e = errno;
        // close stands first so that the descriptor is released even when the write or the flush
        // failed.
        ok = (::close(fd) == 0) && ok;
        if (!ok) {
            ::unlink(path.c_str());
            outcome.status =
                failure("cannot keep the damaged " + pathFor(name) + " aside as " + path + ": " + errnoText(e));
            return false;
        }
        files::syncDirectory(m_directory);
        // Remembered only after the bytes are flushed and closed, so a copy that failed is tried
        // again by the next save.
        m_keptAside.push_back(damaged.stamp);
        outcome.keptAsidePath = path;
        outcome.damageProblem = damaged.problem;
        return true;
    }
    outcome.status = failure("cannot keep the damaged " + pathFor(name) + " aside: too many copies named " + base);
    return false;
}

DomainStore::Outcome DomainStore::update(std::string_view name, const Change& change, const DomainSnapshot* cached) {
    Outcome outcome;
    if (!isValidDomainName(name)) {
        outcome.status = failure("\"" + std::string(name) + "\" is not a valid domain name");
        return outcome;
    }
    if (outcome.status = ensureDirectory(); !outcome.status) return outcome;
    const std::string path = pathFor(name);
    DomainLock lock(m_directory + "/" + std::string(name) + std::string(kLockSuffix));
    if (!lock.isHeld()) {
        outcome.status = failure(lock.error());
        return outcome;
    }

    auto resolved = resolveDomainFile(path);
    if (!resolved) {
        outcome.status = std::move(resolved.error);
        return outcome;
    }
    const std::string file = std::move(*resolved);
    DomainSnapshot now = readDomainFile(file, cached);
    if (now.state == DomainState::Unreadable) {
        // Replacing what we cannot read could throw away everything in it.
        outcome.status = failure("cannot read " + path + ": " + now.problem);
        return outcome;
    }
    if (outcome.status = mayReplace(file); !outcome.status) return outcome;
    std::optional<Dictionary> next = change(now);
    if (!next) {
        outcome.stored = std::move(now);
        return outcome;
    }

    // The text is written into a temporary file as it is made, and nothing
    // is replaced before all of it is there: a value with no text form
    // fails the save with the temporary file removed and the damaged file,
    // if any, still in its place.
    Value holder(std::move(*next));
    auto giveBack = [&] { outcome.unstored = std::move(*holder.dictionary()); };
    files::removeOrphanedTemporaries(file);
    auto writer = files::AtomicFileWriter::open(file, 0600);
    if (!writer) {
        outcome.status = std::move(writer.error);
        giveBack();
        return outcome;
    }
    // A sink that can take no more is a write that failed, which the commit
    // reports; the text's own result answers for the value alone.
    auto text = plist::writeOpenStep(holder, plist::Style::Pretty,
                                     [&](std::string_view piece) { return writer->append(piece); });
    if (!text) {
        outcome.status =
            failure("the domain holds a value that has no property-list form (" + text.error.message + ")");
        giveBack();
        return outcome;
    }
    if (now.state == DomainState::Damaged && !keepAside(name, now, outcome)) {
        giveBack();
        return outcome;
    }
    (void)writer->append("\n");  // a failed write is the commit's to report
    if (outcome.status = writer->commit(files::Durability::Sync); !outcome.status) {
        giveBack();
        return outcome;
    }
    outcome.stored.state = DomainState::Readable;
    outcome.stored.contents = std::make_shared<const Dictionary>(std::move(*holder.dictionary()));
    outcome.stored.stamp = stampOfFile(file);
    return outcome;
}

// Removing a domain that does not exist succeeds. The lock file stays behind.
DomainStore::Outcome DomainStore::remove(std::string_view name) {
    Outcome outcome;
    if (!isValidDomainName(name)) {
        outcome.status = failure("\"" + std::string(name) + "\" is not a valid domain name");
        return outcome;
    }
    const std::string path = pathFor(name);
    struct stat st {};
    // Looked at before locking, because taking the lock creates a lock file, which a domain that
    // does not exist should not leave behind.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return outcome;
    DomainLock lock(m_directory + "/" + std::string(name) + std::string(kLockSuffix));
    if (!lock.isHeld()) {
        outcome.status = failure(lock.error());
        return outcome;
    }
    // Removing the name removes a link, not what it points to: the user who
    // linked a domain elsewhere keeps the file there, whoever owns it.
    const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    // A link counts as having no contents, so its target is neither read, tested by mayReplace nor
    // copied aside.
    DomainSnapshot now = link ? DomainSnapshot{} : readDomainFile(path, nullptr);
    // Another process may have removed the file while this one waited for the lock; that counts as
    // done.
    if (!link && !now.exists()) return outcome;
    if (!link) {
        if (outcome.status = mayReplace(path); !outcome.status) return outcome;
    }
    if (now.state == DomainState::Damaged && !keepAside(name, now, outcome)) return outcome;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        outcome.status = failure("cannot remove " + path + ": " + errnoText(errno));
        return outcome;
    }
    files::removeOrphanedTemporaries(path);
    files::syncDirectory(m_directory);
    return outcome;
}

// Gives no names when the directory cannot be opened. The names are sorted because readdir returns
// entries in no particular order.
std::vector<std::string> DomainStore::domainNames() const {
    std::vector<std::string> names;
    DIR* dir = ::opendir(m_directory.c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view file = entry->d_name;
        // "app.plist" yields "app"; a file named just ".plist" has no name left and is skipped.
        if (file.size() <= kDomainSuffix.size() || !file.ends_with(kDomainSuffix)) continue;
        std::string_view name = file.substr(0, file.size() - kDomainSuffix.size());
        if (isValidDomainName(name)) names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ns::defaults
