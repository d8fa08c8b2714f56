// A dynamic class-data-sharing archive for the process's JVM: the classes a
// warm-up of a default driver loads (the JDK's and the driver's), parsed and
// laid out once by a program of its own (signbox-class-archiver) and mapped
// by every later host process at JVM creation instead of being loaded again.
//
// HotSpot writes such an archive only when its JVM ends, and the host's JVM
// never ends: the archiver creates a JVM with the host's options, runs the
// driver's warm-up and ends it. The archive lives in the user's cache
// folder under a name that carries a fingerprint of everything that would
// make it stale, and its size and content hash, so that a damaged file is
// never handed to HotSpot (which crashes on a truncated one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jdbc {

/// Whether archives are made and used at all: not when the environment sets
/// SIGNBOX_CLASS_DATA_ARCHIVE to "off" (the test suites do, so that their
/// JVMs start as they always did and no archiver runs per test).
bool classDataArchivesEnabled();

/// The folder of our archives: $XDG_CACHE_HOME/signbox, else
/// ~/.cache/signbox. None when neither gives an absolute path.
std::optional<std::string> archiveCacheFolder();

/// What an archive is made from. Any change to these makes an archive stale.
struct ArchiveInputs {
    std::string javaVMLibrary;         // the libjvm.so the JVM comes from
    std::vector<std::string> options;  // the JVM's option strings, class path included
    std::vector<std::string> files;    // archives and programs whose change matters
};

/// The files whose change makes an archive stale besides libjvm: the class
/// path of `options`, the default driver archives, and the running program
/// (the host build) with the archiver beside it.
std::vector<std::string> archiveDependencies(const std::vector<std::string>& options);

/// A fingerprint of `inputs`: sixteen hex digits, from the paths, sizes and
/// modification times of the files and the text of the options.
std::string archiveFingerprint(const ArchiveInputs& inputs);

/// A 64-bit hash of a file's whole content, read (never mapped) in pieces;
/// none when it cannot be read.
std::optional<std::uint64_t> fileContentHash(int fd);

/// The default drivers an archive is made for, one archive each (a process
/// maps only its own driver's classes): `driverClassName` when it is one of
/// them and comes from the default archives (no extra class path); none for
/// any other driver, whose JVM starts without an archive.
std::optional<std::string> archivedDriver(const std::string& driverClassName, const std::string& extraClasspath);

/// The name the archive of `driver` under `fingerprint` takes once made:
/// "jvm-<fingerprint>-<driver>-<size>-<hash>.jsa".
std::string archiveFileName(const std::string& fingerprint, const std::string& driver, std::uint64_t size,
                            std::uint64_t hash);

/// An archive that passed every check, kept open so that the file the JVM
/// maps is the one that was checked (its path is /proc/self/fd/N).
class VerifiedArchive {
public:
    VerifiedArchive(int fd, std::string location) : m_fd(fd), m_location(std::move(location)) {}
    VerifiedArchive(VerifiedArchive&& other) noexcept : m_fd(other.m_fd), m_location(std::move(other.m_location)) {
        other.m_fd = -1;
    }
    VerifiedArchive& operator=(VerifiedArchive&&) = delete;
    ~VerifiedArchive();
    /// The path to hand to the JVM.
    std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }
    /// Where the file is in the cache folder.
    const std::string& location() const { return m_location; }

private:
    int m_fd;
    std::string m_location;
};

/// The archive of `driver` under `fingerprint` in `folder`, when there is one that is a
/// regular file (not a link), owned by this user, writable by nobody else,
/// whose size and content hash are those its name gives. None otherwise: the
/// JVM then starts without one.
std::optional<VerifiedArchive> findVerifiedArchive(const std::string& folder, const std::string& fingerprint,
                                                   const std::string& driver);

/// Whether `folder` can hold archives: a directory (not a link) of this user
/// that nobody else may write to. Creates it (mode 0700) when missing.
bool prepareArchiveFolder(const std::string& folder);
/// The same, making nothing: for the archiver, which works in the folder the
/// host prepared, and must not make it again once the user removed it (or
/// the home it lies in) meanwhile.
bool isArchiveFolder(const std::string& folder);

/// Hashes the archive the JVM wrote at `written` and renames it into `folder`
/// under its final name, then removes the stale archives there: those of
/// other fingerprints, and any other of `driver`. Returns the final path, or
/// none (and the written file is removed).
std::optional<std::string> installArchive(const std::string& written, const std::string& folder,
                                          const std::string& fingerprint, const std::string& driver);

/// The archiver's lock of `folder`: held while an archive is made there.
/// Taken without waiting; `held()` says whether it was had.
class ArchiveFolderLock {
public:
    explicit ArchiveFolderLock(const std::string& folder);
    ~ArchiveFolderLock();
    ArchiveFolderLock(const ArchiveFolderLock&) = delete;
    ArchiveFolderLock& operator=(const ArchiveFolderLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

/// The archiver's program: the one set with setArchiverProgram, else
/// signbox-class-archiver beside the running program.
std::string archiverProgram();
void setArchiverProgram(std::string path);

/// What the archiver is told: where to write, under which fingerprint, the
/// JVM to create and the default driver to warm. Nothing of the user's
/// connection is in it.
struct ArchiverJob {
    std::string folder;
    std::string fingerprint;
    ArchiveInputs inputs;
    std::string driver;
};

/// The archiver's command line for `job`, and back.
std::vector<std::string> archiverArguments(const ArchiverJob& job);
std::optional<ArchiverJob> archiverJobFromArguments(const std::vector<std::string>& arguments, std::string& error);

enum class ArchiverWait { Detached, UntilDone };

/// Starts the archiver for `job` in a session of its own, its standard
/// streams on /dev/null. Detached, it is reaped by a thread of its own and
/// never waited for; otherwise this waits for it. Returns whether it started
/// (and, waiting, ended well).
bool runArchiver(const ArchiverJob& job, ArchiverWait wait);

/// The archiver's job for a JVM created from `library` with `options` in
/// this process for `driver` (one archivedDriver names); none when archives
/// are off or there is no cache folder.
std::optional<ArchiverJob> archiverJobFor(const std::string& library, const std::vector<std::string>& options,
                                          const std::string& driver);

/// What the process's JVM, created first for `driver` (empty for none of
/// the archived ones), gets at creation: the options that hand it a verified
/// archive (kept open for the life of the process), when there is one, and
/// the archiver's job (none when archives are off or for other drivers).
struct ArchiveChoice {
    std::vector<std::string> options;
    std::optional<ArchiverJob> archiverJob;
};
ArchiveChoice chooseClassDataArchive(const std::string& library, const std::vector<std::string>& options,
                                     const std::string& driver);

/// Once the JVM runs: starts the archiver when no archive was handed to it,
/// or when HotSpot refused the one it was handed (it does not map one that
/// another build of the JDK made, or one made with other settings), which
/// is then removed; unless the environment gives every JVM options of its
/// own (JAVA_TOOL_OPTIONS, _JAVA_OPTIONS), which may be why, and which a new
/// archive would meet again.
void afterJavaVMCreation(const ArchiveChoice& choice);

/// Starts the archiver for `job`, detached, unless one runs already for its
/// folder, and at most once per process.
void startArchiverOnce(const ArchiverJob& job);

}  // namespace jdbc
