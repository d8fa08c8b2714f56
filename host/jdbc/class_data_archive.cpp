/*
 * Finds, checks, names and installs class-data archives, and starts the separate program that
 * makes them. Before the JVM is created, chooseClassDataArchive builds a job whose fingerprint
 * covers the JVM library, its options and the files they depend on, then looks for an archive
 * sealed under that fingerprint. After creation, afterJavaVMCreation checks whether the JVM really
 * mapped the archive and otherwise starts the archiver, at most once per process. The job crosses
 * to the archiver as command-line arguments, and installArchive puts a finished file under the
 * name that findVerifiedArchive later parses. The archive in use is held in a process-wide
 * variable, because the JVM is given a path through its open descriptor.
 */
#include "host/jdbc/class_data_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/jdbc/class_path.h"
#include "host/jdbc/known_drivers.h"

// POSIX leaves this variable for the program to declare. runArchiver passes it on, so the archiver
// starts with the host's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace jdbc {

namespace {

constexpr const char* kFolderName = "signbox";
constexpr const char* kLockName = "archiver.lock";
// The cleanup in installArchive removes only names with both this prefix and the suffix below,
// which is why the lock file in the same folder survives it.
constexpr const char* kArchivePrefix = "jvm-";
constexpr const char* kArchiveSuffix = ".jsa";
constexpr const char* kArchiverName = "signbox-class-archiver";

// The rounds of a 64-bit hash in four lanes (xxHash64's round and
// constants): each step is a bijection of its lane, so a change to any one
// word always changes the result, and the lanes run side by side at several
// GB/s.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;

// `bits` must lie between 1 and 63: with 0 the right shift would be by 64, which is undefined for
// a 64-bit value.
std::uint64_t rotateLeft(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }
std::uint64_t mixRound(std::uint64_t lane, std::uint64_t word) { return rotateLeft(lane + word * kPrime2, 31) * kPrime1; }

// Whole 32-byte blocks go through the four lanes, eight bytes to each, and leftover bytes go one
// at a time through a separate tail. For 70 bytes, two blocks feed the lanes, six bytes feed the
// tail and the length becomes 70. The results end up in file names and are compared later, so a
// change to any step makes existing archives unfindable.
class ContentHash {
public:
    // `size` is a multiple of 32 bytes except in the last call.
    void add(const unsigned char* data, std::size_t size) {
        // Splitting the input elsewhere than at a multiple of 32 changes the result: 64 bytes in
        // one call fill the lanes twice, while 40 and then 24 send eight bytes and then all 24 to
        // the tail.
        std::size_t i = 0;
        for (; i + 32 <= size; i += 32) {
            for (int lane = 0; lane < 4; ++lane) {
                std::uint64_t word;
                // Copied rather than read through a cast pointer, since `data` need not be aligned
                // for a 64-bit load.
                std::memcpy(&word, data + i + 8 * lane, 8);
                m_lanes[lane] = mixRound(m_lanes[lane], word);
            }
        }
        for (; i < size; ++i) m_tail = mixRound(m_tail, data[i]);
        m_length += size;
    }
    std::uint64_t value() const {
        std::uint64_t h = rotateLeft(m_lanes[0], 1) + rotateLeft(m_lanes[1], 7) + rotateLeft(m_lanes[2], 12) +
                          rotateLeft(m_lanes[3], 18);
        // The length enters here, after the lanes and the tail are joined. The shifts and
        // multiplications that follow spread each input bit over the whole word; all the
        // arithmetic wraps modulo 2^64 by design.
        h = (h ^ m_tail) * kPrime3 + m_length;
        h ^= h >> 33;
        h *= kPrime2;
        h ^= h >> 29;
        h *= kPrime4;
        return h ^ (h >> 32);
    }

private:
    // The start values differ per lane, so equal words in different lanes do not give equal lane
    // states. The last one relies on unsigned wrap-around.
    std::uint64_t m_lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    std::uint64_t m_tail = kPrime4;
    std::uint64_t m_length = 0;
};

// Pads with zeros to sixteen digits, so 255 becomes "00000000000000ff". The fixed form lets
// findVerifiedArchive compare hashes as text; the 17th byte is the terminator.
std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// What the fingerprint knows of a file: enough to see it replaced or changed.
std::string fileIdentity(const std::string& path) {
    struct stat st {};
    // A missing file still adds a line, so the fingerprint changes when it appears later. stat
    // follows links, so a replaced link target is noticed too.
    if (::stat(path.c_str(), &st) != 0) return path + " missing\n";
    return path + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "\n";
}

// Gives an empty string when the link cannot be read; archiverProgram passes that on as "no
// program", and runArchiver then refuses to start.
std::string runningProgram() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

// A file or folder that only this user can have put there or changed.
bool isOurs(const struct stat& st) {
    // Mode 0444 or 0644 passes and 0664 fails, because either write bit for group or others is
    // enough to refuse. Callers must pass the result of fstat on an open file or of lstat, so that
    // a link is not judged by its target.
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isArchiveName(const std::string& name) {
    return name.rfind(kArchivePrefix, 0) == 0 && name.size() > std::strlen(kArchiveSuffix) &&
           name.compare(name.size() - std::strlen(kArchiveSuffix), std::string::npos, kArchiveSuffix) == 0;
}

// Collects the names before returning, so callers can remove entries without disturbing a
// directory scan in progress. A folder that cannot be opened gives the same empty list as an empty
// one.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(std::move(name));
        }
        ::closedir(dir);
    }
    return names;
}

// Guards g_archiverProgram, which is copied out while the lock is held.
std::mutex g_programMutex;
std::string g_archiverProgram;

// The archive the process's JVM maps, open for as long as the process runs.
std::optional<VerifiedArchive> g_archiveInUse;
// Set by the first call of startArchiverOnce and not cleared, even when that call then fails to
// start anything.
std::atomic<bool> g_archiverStarted{false};

}  // namespace

// Only the exact text "off" disables archives; an unset variable or any other value, "OFF"
// included, leaves them on.
bool classDataArchivesEnabled() {
    const char* setting = std::getenv("SIGNBOX_CLASS_DATA_ARCHIVE");
    return !(setting && std::strcmp(setting, "off") == 0);
}

// An empty or relative XDG_CACHE_HOME is passed over in favour of HOME. A relative folder would
// move with the working directory, so none is accepted.
std::optional<std::string> archiveCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return std::string(cache) + "/" + kFolderName;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.cache/" + kFolderName;
    return std::nullopt;
}

// The order of this list is part of the fingerprint, as archiveFingerprint appends the entries one
// after another. A class path given in several options contributes the entries of each.
std::vector<std::string> archiveDependencies(const std::vector<std::string>& options) {
    std::vector<std::string> files;
    const std::string classPathOption = "-Djava.class.path=";
    for (const std::string& option : options) {
        if (option.rfind(classPathOption, 0) == 0)
            for (std::string& entry : splitClassPath(option.substr(classPathOption.size())))
                files.push_back(std::move(entry));
    }
    for (std::string& archive : defaultDriverArchives()) files.push_back(std::move(archive));
    files.push_back(runningProgram());
    files.push_back(archiverProgram());
    return files;
}

std::string archiveFingerprint(const ArchiveInputs& inputs) {
    // The first line acts as a version of the scheme: changing its text gives every fingerprint a
    // new value, which makes all earlier archives stale.
    std::string text = "signbox class data archive 1\n" + fileIdentity(inputs.javaVMLibrary);
    for (const std::string& option : inputs.options) text += "option " + option + "\n";
    for (const std::string& file : inputs.files) text += fileIdentity(file);
    ContentHash hash;
    hash.add(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return hex(hash.value());
}

std::optional<std::uint64_t> fileContentHash(int fd) {
    // A multiple of the hash's 32-byte step, so only the last piece has a tail.
    static constexpr std::size_t kPiece = 1 << 20;
    std::vector<unsigned char> buffer(kPiece);
    ContentHash hash;
    // Rewinds first, so the whole file is hashed wherever the descriptor stood; it is left at the
    // end of the file afterwards.
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    for (;;) {
        std::size_t filled = 0;
        // A read may return less than asked before the end of the file, so the piece is filled up
        // before it is hashed; a short piece in the middle would break the 32-byte rule of
        // ContentHash. A file of 2.5 MiB gives pieces of 1, 1 and 0.5 MiB, and one of exactly 2
        // MiB ends with a harmless empty piece.
        while (filled < kPiece) {
            ssize_t n = ::read(fd, buffer.data() + filled, kPiece - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            filled += static_cast<std::size_t>(n);
        }
        hash.add(buffer.data(), filled);
        if (filled < kPiece) break;
    }
    return hash.value();
}

// Works as the gate on both sides: the host asks it before building a job, and the archiver asks
// it again when parsing its arguments, so a driver name that reaches a file name is one of the
// known ones.
std::optional<std::string> archivedDriver(const std::string& driverClassName, const std::string& extraClasspath) {
    // The default drivers whose warm-ups fill an archive: those the warm-up
    // opens a database with (SQLite, loaded only, is left out there, and so
    // here).
    const KnownDriver* driver = knownDriverFromSystemArchives(driverClassName, extraClasspath);
    if (!driver || driver->warmUp == WarmUpKind::LoadOnly) return std::nullopt;
    return driverClassName;
}

// The size is decimal and the hash sixteen hex digits, as in
// "jvm-<fingerprint>-<driver>-1048576-00000000000000ff.jsa". findVerifiedArchive takes this form
// apart again, so the two must change together.
std::string archiveFileName(const std::string& fingerprint, const std::string& driver, std::uint64_t size,
                            std::uint64_t hash) {
    return kArchivePrefix + fingerprint + "-" + driver + "-" + std::to_string(size) + "-" + hex(hash) +
           kArchiveSuffix;
}

VerifiedArchive::~VerifiedArchive() {
    // A moved-from object holds -1 and closes nothing, so the descriptor has one owner at a time.
    // Once it is closed, the path handed to the JVM no longer leads to the file.
    if (m_fd >= 0) ::close(m_fd);
}

// Goes through the folder and returns the first file whose name, ownership, size and content all
// agree. A candidate that fails any check is skipped, not removed, and the search goes on.
std::optional<VerifiedArchive> findVerifiedArchive(const std::string& folder, const std::string& fingerprint,
                                                   const std::string& driver) {
    const std::string prefix = kArchivePrefix + fingerprint + "-" + driver + "-";
    for (const std::string& name : namesIn(folder)) {
        if (name.rfind(prefix, 0) != 0 || !isArchiveName(name)) continue;
        // "<size>-<hash>" between the prefix and the suffix.
        std::string seal = name.substr(prefix.size(), name.size() - prefix.size() - std::strlen(kArchiveSuffix));
        // For a seal of "4096-00000000000000ff" the dash is at 4, the size parses as 4096 and must
        // stop exactly there, and the rest is the expected hash. Trailing characters in the
        // number, an empty number or a size of zero rule the name out.
        std::size_t dash = seal.find('-');
        if (dash == std::string::npos) continue;
        char* end = nullptr;
        unsigned long long size = std::strtoull(seal.c_str(), &end, 10);
        if (end != seal.c_str() + dash || size == 0) continue;
        const std::string expectedHash = seal.substr(dash + 1);

        const std::string location = folder + "/" + name;
        // O_NOFOLLOW refuses a link in the last part of the path, and O_NONBLOCK keeps the open
        // from hanging on a FIFO under an archive's name. The object below takes the descriptor at
        // once, so every `continue` closes it.
        int fd = ::open(location.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        VerifiedArchive archive(fd, location);
        struct stat st {};
        // Checks the open descriptor, not the path, so a file swapped in under the name meanwhile
        // cannot be mistaken for the one checked. The size comparison also spares reading a
        // truncated file.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !isOurs(st) ||
            static_cast<unsigned long long>(st.st_size) != size)
            continue;
        std::optional<std::uint64_t> hash = fileContentHash(fd);
        if (!hash || hex(*hash) != expectedHash) continue;
        return archive;
    }
    return std::nullopt;
}

// Failure to create the parents is not examined, because the mkdir after it then fails. An
// existing folder is accepted only if isArchiveFolder approves its type, owner and mode.
bool prepareArchiveFolder(const std::string& folder) {
    std::error_code error;
    fs::path path(folder);
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return isArchiveFolder(folder);
}

bool isArchiveFolder(const std::string& folder) {
    struct stat st {};
    // lstat looks at the entry itself, so a link to a directory fails the S_ISDIR test.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && isOurs(st);
}

std::optional<std::string> installArchive(const std::string& written, const std::string& folder,
                                          const std::string& fingerprint, const std::string& driver) {
    std::optional<std::string> installed;
    // The same open descriptor serves for the size, the hash and the mode change. `written` must
    // be on the same file system as `folder`, since rename does not cross file systems; a failed
    // rename ends with the written file removed.
    int fd = ::open(written.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // The mode is set before the rename, so the file is already read-only when it appears
        // under its final name, and has no group or other write bit for isOurs to refuse.
        if (std::optional<std::uint64_t> hash = fileContentHash(fd)) {
            std::string name = archiveFileName(fingerprint, driver, static_cast<std::uint64_t>(st.st_size), *hash);
            std::string target = folder + "/" + name;
            // Something else under the archive's name (a folder, say) would
            // make the rename fail every time.
            struct stat existing {};
            std::error_code error;
            if (::lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) fs::remove_all(target, error);
            // Readers see the whole archive under its name or nothing.
            if (::fchmod(fd, 0444) == 0 && ::rename(written.c_str(), target.c_str()) == 0) installed = target;
        }
    }
    if (fd >= 0) ::close(fd);
    if (!installed) {
        ::unlink(written.c_str());
        return std::nullopt;
    }
    // Archives of other fingerprints, and any earlier one of this driver,
    // are stale; the other drivers' of this fingerprint stay.
    const std::string kept = fs::path(*installed).filename().string();
    // With fingerprint aa and driver X, "jvm-bb-Y-…" goes for its fingerprint, "jvm-aa-X-…" goes
    // as an earlier archive of this driver, and "jvm-aa-Y-…" stays. The closing dash keeps a
    // driver whose name merely begins with X from matching.
    const std::string current = kArchivePrefix + fingerprint + "-", mine = current + driver + "-";
    std::error_code error;
    // Runs only after a successful install, so a failed attempt leaves the existing archives
    // alone. A process that still has a removed archive open or mapped keeps its content until it
    // lets go.
    for (const std::string& name : namesIn(folder)) {
        if (!isArchiveName(name) || name == kept) continue;
        if (name.rfind(current, 0) != 0 || name.rfind(mine, 0) == 0) fs::remove_all(folder + "/" + name, error);
    }
    return installed;
}

ArchiveFolderLock::ArchiveFolderLock(const std::string& folder) {
    std::string path = folder + "/" + kLockName;
    // The lock file is created once and left in place: if it were deleted, two processes could
    // lock different files of the same name. O_CLOEXEC keeps a program started meanwhile from
    // inheriting the descriptor and with it the lock.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

ArchiveFolderLock::~ArchiveFolderLock() {
    // Closing the only descriptor of this open file releases the lock, as the end of the process
    // would.
    if (m_fd >= 0) ::close(m_fd);
}

// A path set with setArchiverProgram wins, and setting an empty one brings back the default. The
// result also enters the fingerprint through archiveDependencies, so another program means another
// archive.
std::string archiverProgram() {
    {
        std::lock_guard lock(g_programMutex);
        if (!g_archiverProgram.empty()) return g_archiverProgram;
    }
    std::string self = runningProgram();
    return self.empty() ? std::string() : (fs::path(self).parent_path() / kArchiverName).string();
}

void setArchiverProgram(std::string path) {
    std::lock_guard lock(g_programMutex);
    g_archiverProgram = std::move(path);
}

// Emits name and value pairs, with "--option" repeated in the original order: two JVM options give
// 8 + 4 = 12 strings. inputs.files is not sent, since its effect is already in the fingerprint.
std::vector<std::string> archiverArguments(const ArchiverJob& job) {
    std::vector<std::string> arguments = {"--folder", job.folder, "--fingerprint", job.fingerprint,
                                          "--java-vm-library", job.inputs.javaVMLibrary, "--driver", job.driver};
    for (const std::string& option : job.inputs.options) {
        arguments.emplace_back("--option");
        arguments.push_back(option);
    }
    return arguments;
}

// Reads strictly in pairs, so a value may itself begin with dashes. A repeated "--option" adds to
// the list, while for the other names the last value wins. `error` is set only when nothing is
// returned.
std::optional<ArchiverJob> archiverJobFromArguments(const std::vector<std::string>& arguments, std::string& error) {
    ArchiverJob job;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        if (i + 1 >= arguments.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        const std::string& value = arguments[i + 1];
        if (name == "--folder") job.folder = value;
        else if (name == "--fingerprint") job.fingerprint = value;
        else if (name == "--java-vm-library") job.inputs.javaVMLibrary = value;
        else if (name == "--option") job.inputs.options.push_back(value);
        else if (name == "--driver") job.driver = value;
        else {
            error = "unknown option " + name;
            return std::nullopt;
        }
    }
    if (job.folder.empty() || job.fingerprint.empty() || job.inputs.javaVMLibrary.empty() || job.driver.empty()) {
        error = "--folder, --fingerprint, --java-vm-library and --driver are needed";
        return std::nullopt;
    }
    if (!archivedDriver(job.driver, {})) {
        error = "no archive is made for the driver " + job.driver;
        return std::nullopt;
    }
    // The fingerprint becomes part of a file name, and hex digits alone cannot bring in a slash or
    // a dash that would upset its parsing.
    if (job.fingerprint.find_first_not_of("0123456789abcdef") != std::string::npos) {
        error = "the fingerprint is not hex digits";
        return std::nullopt;
    }
    return job;
}

bool runArchiver(const ArchiverJob& job, ArchiverWait wait) {
    const std::string program = archiverProgram();
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) return false;
    // All strings are in place before their pointers are taken: growing the vector afterwards
    // could move them and leave argv dangling. They must also live until posix_spawn returns.
    std::vector<std::string> strings = {program};
    for (std::string& argument : archiverArguments(job)) strings.push_back(std::move(argument));
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    // Nothing else of the host's: Java opens its files without close-on-exec,
    // and the archiver outlives the host.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the terminal's Ctrl-C and hang-up are the host's,
    // not the archiver's, which finishes its archive after the host has gone.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // Returns an error number instead of setting errno; `pid` is meaningful only when it is 0.
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;

    // Captures the pid by value, because the detached thread may run on after this function has
    // returned.
    auto reap = [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    if (wait == ArchiverWait::UntilDone) return reap();
    try {
        std::thread([reap] { (void)reap(); }).detach();
    } catch (const std::system_error&) {
        // Unreaped, it stays a zombie until the host ends; nothing else breaks.
    }
    // Detached, true means only that the program was started; whether an archive came of it shows
    // when a later process looks for one.
    return true;
}

std::optional<ArchiverJob> archiverJobFor(const std::string& library, const std::vector<std::string>& options,
                                          const std::string& driver) {
    if (!classDataArchivesEnabled() || !archivedDriver(driver, {})) return std::nullopt;
    std::optional<std::string> folder = archiveCacheFolder();
    if (!folder) return std::nullopt;
    ArchiverJob job;
    job.folder = *folder;
    job.inputs.javaVMLibrary = library;
    job.inputs.options = options;
    job.inputs.files = archiveDependencies(options);
    // Must follow the filling in of all three inputs. The value is taken once here and handed to
    // the archiver, which does not compute it again.
    job.fingerprint = archiveFingerprint(job.inputs);
    job.driver = driver;
    return job;
}

// Call before the JVM is created, and give the returned options to it. The job is returned even
// when an archive is found, because afterJavaVMCreation needs it if the JVM refuses that archive.
ArchiveChoice chooseClassDataArchive(const std::string& library, const std::vector<std::string>& options,
                                     const std::string& driver) {
    ArchiveChoice choice;
    std::optional<ArchiverJob> job = archiverJobFor(library, options, driver);
    if (!job) return choice;
    if (std::optional<VerifiedArchive> archive = findVerifiedArchive(job->folder, job->fingerprint, driver)) {
        // Moved into the process-wide variable before its path is taken, so the descriptor named
        // in the option is still open when the JVM opens it.
        g_archiveInUse.emplace(std::move(*archive));
        // -Xshare:auto: should HotSpot still refuse the archive (made by
        // another build of the JDK, say), the JVM starts without it.
        choice.options = {"-XX:SharedArchiveFile=" + g_archiveInUse->path(), "-Xshare:auto"};
    }
    choice.archiverJob = std::move(job);
    return choice;
}

// Must run after the JVM has been created: earlier, the archive would not yet be mapped, would
// count as refused and could be deleted.
void afterJavaVMCreation(const ArchiveChoice& choice) {
    if (!choice.archiverJob) return;
    if (g_archiveInUse) {
        // HotSpot maps the file it takes; /proc/self/maps names it by its
        // place in the folder.
        std::ifstream maps("/proc/self/maps");
        // Read to the end through iterators, as files under /proc report no useful size in
        // advance.
        std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
        if (text.find(g_archiveInUse->location()) != std::string::npos) return;
        // Copied first, since the reset destroys the string along with the archive and closes the
        // descriptor.
        const std::string refused = g_archiveInUse->location();
        g_archiveInUse.reset();
        // Options of the user's own for every JVM (-Xshare:off, say) may be
        // why it was not taken: a new archive would fare no better, and the
        // sound one stays for the runs without them.
        for (const char* variable : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"}) {
            const char* value = std::getenv(variable);
            if (value && *value) return;
        }
        ::unlink(refused.c_str());
    }
    startArchiverOnce(*choice.archiverJob);
}

void startArchiverOnce(const ArchiverJob& job) {
    // exchange returns the earlier value, so of several threads calling at once only one goes on.
    if (g_archiverStarted.exchange(true)) return;
    // Comes before the lock, whose file lies in this folder. The lock tried next is a temporary,
    // released as soon as it has been tested, so the archiver started afterwards can take it for
    // itself.
    if (!prepareArchiveFolder(job.folder)) return;
    // An archiver at work already (another host's) makes this one too.
    if (!ArchiveFolderLock(job.folder).held()) return;
    (void)runArchiver(job, ArchiverWait::Detached);
}

}  // namespace jdbc
