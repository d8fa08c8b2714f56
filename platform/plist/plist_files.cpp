#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/files/atomic_file.h"
#include "platform/plist/plist.h"

namespace ns::plist {

namespace {

// Files of property lists hold passwords: only their owner may read them.
constexpr mode_t kFileMode = 0600;

// Writes the whole text at the path, which keeps its inode (and with it any
// hard links). A file that this call created is removed again on failure.
Result<void> writeInPlace(const std::string& path, std::string_view text) {
    bool created = true;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    }
    if (fd < 0) return failure("cannot open " + path + ": " + std::strerror(errno));
    auto fail = [&](const char* what, int error) {
        ::close(fd);
        if (created) ::unlink(path.c_str());
        return failure(std::string("cannot ") + what + " " + path + ": " + std::strerror(error));
    };
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("flush", errno);
    if (::close(fd) != 0) {
        int error = errno;
        if (created) ::unlink(path.c_str());
        return failure("cannot close " + path + ": " + std::strerror(error));
    }
    return {};
}

// Parses a file's text; a text that fits the read cap can still need more
// memory than the machine has, which is reported as a reason, not thrown.
Result<Value> parseFileText(const std::string& path, const std::string& bytes) {
    try {
        return parse(bytes);
    } catch (const std::bad_alloc&) {
        return failure("cannot read " + path + ": " + std::strerror(ENOMEM));
    }
}

}  // namespace

Result<Value> readFile(const std::string& path) {
    auto bytes = files::readFile(path);
    if (!bytes) return bytes.error;
    return parseFileText(path, *bytes.value);
}

Result<Dictionary> dictionaryWithContentsOfFile(const std::string& path) {
    auto bytes = files::readFile(path);
    if (!bytes) return bytes.error;
    auto result = parseFileText(path, *bytes.value);
    if (!result) return failure(result.error.locatedIn(path));
    if (!result.value->isDictionary())
        return failure(path + ": the property list is " + std::string(kindName(result.value->kind())) +
                       ", not a dictionary");
    return std::move(*result.value->dictionary());
}

Result<void> writeToFile(const Value& value, const std::string& path, Atomicity atomicity) {
    auto text = writeOpenStep(value, Style::Pretty);
    if (!text) return failure(path + ": " + text.error.message);
    if (atomicity == Atomicity::InPlace) return writeInPlace(path, *text.value);
    return files::writeFileAtomically(path, *text.value, kFileMode, files::Durability::Sync);
}

}  // namespace ns::plist
