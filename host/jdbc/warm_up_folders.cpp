#include "host/jdbc/warm_up_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string_view>

namespace jdbc {

namespace {

constexpr std::string_view kPrefix = "signbox-warm-up-";
// What mkdtemp puts after the last dash.
constexpr std::size_t kRandomLength = 6;

// The process that made the folder `name`, or 0 when it is not one of the
// warm-up's names.
pid_t makerOf(std::string_view name) {
    if (!name.starts_with(kPrefix)) return 0;
    name.remove_prefix(kPrefix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || name.size() - dash - 1 != kRandomLength) return 0;
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    if (error != std::errc() || end != name.data() + dash || pid <= 0) return 0;
    return pid;
}

}  // namespace

std::string warmUpFolderPattern(const std::string& temporary) {
    return temporary + "/" + std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::string(kRandomLength, 'X');
}

int sweepAbandonedWarmUpFolders(const std::string& temporary) {
    DIR* dir = ::opendir(temporary.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        const pid_t maker = makerOf(entry->d_name);
        if (maker == 0 || maker == ::getpid()) continue;
        // Only the user's own folders: another user's warm-up is theirs to
        // sweep, and a folder the user does not own cannot be trusted to be
        // a warm-up's at all.
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        // A process that still runs (or runs as another user, EPERM) keeps its folder.
        if (::kill(maker, 0) == 0 || errno != ESRCH) continue;
        std::error_code error;
        if (std::filesystem::remove_all(std::filesystem::path(temporary) / entry->d_name, error) > 0 && !error)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace jdbc
