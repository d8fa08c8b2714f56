#include "platform/defaults/domain_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/files/bounded_read.h"
#include "platform/plist/plist.h"

namespace ns::defaults {

namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
}

bool isBlank(std::string_view bytes) {
    for (char c : bytes)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

DomainSnapshot unreadable(std::string problem) {
    DomainSnapshot s;
    s.state = DomainState::Unreadable;
    s.problem = std::move(problem);
    return s;
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

FileStamp stampOfFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileStamp{};
    return stampOf(st);
}

DomainSnapshot readDomainFile(const std::string& path, const DomainSnapshot* previous) {
    // O_NONBLOCK so that a FIFO in place of the file cannot hang the reader.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return DomainSnapshot{};
        return unreadable(std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return unreadable(std::strerror(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return unreadable("not a regular file");
    }
    const FileStamp stamp = stampOf(st);
    if (previous && previous->exists() && previous->state != DomainState::Unreadable && previous->stamp == stamp) {
        ::close(fd);
        return *previous;
    }

    // A domain larger than any real one is refused unread, and so kept as
    // it is: replacing it would throw away whatever it holds.
    if (static_cast<std::uintmax_t>(st.st_size) > files::kMaxReadBytes) {
        ::close(fd);
        return unreadable(files::tooLargeText());
    }
    auto read = files::readToEnd(fd, static_cast<std::size_t>(st.st_size));
    ::close(fd);
    if (!read) return unreadable(read.error.message);
    std::string& bytes = *read;

    DomainSnapshot s;
    s.stamp = stamp;
    if (isBlank(bytes)) {
        s.state = DomainState::Readable;
        return s;
    }
    plist::Result<Value> parsed;
    try {
        parsed = plist::parse(bytes);
    } catch (const std::bad_alloc&) {
        // Smaller than the cap, but more than this machine can hold parsed.
        return unreadable(std::strerror(ENOMEM));
    }
    if (parsed && parsed.value->isDictionary()) {
        s.state = DomainState::Readable;
        s.contents = std::make_shared<const Dictionary>(std::move(*parsed.value->dictionary()));
        return s;
    }
    s.state = DomainState::Damaged;
    if (!parsed) {
        // The parser's message may quote the text it stumbled on, which can
        // be a password; the position alone says where to look.
        const auto& e = parsed.error;
        s.problem = e.line > 0 ? "does not parse at line " + std::to_string(e.line) + ", column " +
                                     std::to_string(e.column)
                               : "does not parse";
    } else {
        s.problem = "holds " + std::string(kindName(parsed.value->kind())) + " instead of a dictionary";
    }
    s.damagedBytes = std::make_shared<const std::string>(std::move(bytes));
    return s;
}

}  // namespace ns::defaults
