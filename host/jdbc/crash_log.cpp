#include "host/jdbc/crash_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "host/jdbc/class_data_archive.h"

namespace jdbc {

namespace {

constexpr const char* kFolderName = "crash";
// HotSpot's own pattern, %p standing for the process id.
constexpr const char* kLogPrefix = "hs_err_pid";
constexpr const char* kLogSuffix = ".log";
constexpr const char* kOption = "-XX:ErrorFile=";
constexpr const char* kNowhere = "/dev/null";

std::mutex g_mutex;
// This process's log, once prepared. Guarded by g_mutex.
std::string g_log;

std::string logPath(const std::string& folder, long pid) {
    return folder + "/" + kLogPrefix + std::to_string(pid) + kLogSuffix;
}

// An empty log of a process that is gone: what a host killed before its
// normal end leaves.
void removeLeftoverLogs(const std::string& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return;
    const std::string prefix = kLogPrefix;
    while (dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0) continue;
        char* end = nullptr;
        long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || std::string(end) != kLogSuffix || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
        struct stat st {};
        std::string path = folder + "/" + name;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(path.c_str());
    }
    ::closedir(directory);
}

// The folder of the pattern an ErrorFile option gives, its %% undone.
std::string expandedFolder(const std::string& pattern) {
    std::string folder = std::filesystem::path(pattern).parent_path().string();
    for (std::size_t at = folder.find("%%"); at != std::string::npos; at = folder.find("%%", at + 1))
        folder.erase(at, 1);
    return folder;
}

}  // namespace

std::optional<std::string> crashLogFolder() {
    std::optional<std::string> cache = archiveCacheFolder();
    if (!cache || !prepareArchiveFolder(*cache)) return std::nullopt;
    const std::string folder = *cache + "/" + kFolderName;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
    return folder;
}

std::vector<std::string> crashLogOptions(const std::optional<std::string>& folder) {
    if (!folder) return {std::string(kOption) + kNowhere};
    // HotSpot expands %p to the process id and %% to a percent sign, in both
    // options; OnError's commands are separated by ';' and run by the shell.
    std::string pattern;
    for (char c : *folder) pattern += c == '%' ? std::string("%%") : std::string(1, c);
    pattern += std::string("/") + kLogPrefix + "%p" + kLogSuffix;
    std::vector<std::string> options = {kOption + pattern};
    if (folder->find(';') != std::string::npos) return options;
    std::string quoted = "'";
    for (char c : pattern) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    options.push_back("-XX:OnError=printf '%%s %%s\\n' 'The Java virtual machine crashed, its crash log is' " + quoted +
                      " >&2");
    return options;
}

void prepareCrashLog(const std::vector<std::string>& options) {
    const std::string head = kOption;
    std::string folder;
    for (const std::string& option : options)
        if (option.rfind(head, 0) == 0 && option.compare(head.size(), std::string::npos, kNowhere) != 0)
            folder = expandedFolder(option.substr(head.size()));
    if (folder.empty()) return;
    removeLeftoverLogs(folder);
    const std::string path = logPath(folder, ::getpid());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // A file of an earlier process with this id may have had another mode.
    (void)::fchmod(fd, 0600);
    ::close(fd);
    std::lock_guard lock(g_mutex);
    g_log = path;
    // Test programs and the archiver end by returning from main.
    static const bool registered = std::atexit(removeUnusedCrashLog) == 0;
    (void)registered;
}

void removeUnusedCrashLog() {
    std::lock_guard lock(g_mutex);
    struct stat st {};
    if (!g_log.empty() && ::lstat(g_log.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        ::unlink(g_log.c_str());
    g_log.clear();
}

}  // namespace jdbc
