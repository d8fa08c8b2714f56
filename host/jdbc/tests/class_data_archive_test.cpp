// The class-data archive: its name and checks, and, in fresh copies of this
// program, a real JVM that maps a sound archive and starts without a damaged
// or foreign one. The suites run with archives off; these tests turn them on,
// each in a cache folder of its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "host/jdbc/class_data_archive.h"
#include "host/jdbc/java_runtime.h"
#include "host/jdbc/tests/test_support.h"
#include "platform/foundation/log.h"
#include "platform/foundation/tests/temporary_folder.h"

namespace fs = std::filesystem;

using jdbc::testing::connection;
using jdbc::testing::runDisabledTestInFreshProcess;
using ns::testing::TemporaryFolder;
using jdbc::testing::validationFailure;

namespace {

// Sets an environment variable for the scope, putting back what was there.
class ScopedVariable {
public:
    // Copies the old value into a string before the variable is changed, because setenv may
    // overwrite the storage getenv points into. A null `value` removes the variable for the scope
    // instead of setting it.
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // A variable that was absent is removed again rather than left empty, so code that tests for
    // its presence sees the state from before the scope.
    ~ScopedVariable() {
        if (m_old) ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    // Empty when the variable did not exist, which is distinct from a variable set to the empty
    // string.
    std::optional<std::string> m_old;
};

// Reads until the stream ends instead of asking for the size first, so it also works on
// /proc/self/maps, whose reported size is zero. A file that cannot be opened gives an empty
// string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// bytes are in the file before the next call looks at it.
void writeAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Installed archives are read-only; damaging one needs it writable first.
void resize(const fs::path& path, std::uintmax_t size) {
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    fs::resize_file(path, size);
    // Takes the write permission away again, so that the changed size is the one thing that tells
    // the file from an installed archive.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
}

// Every archive (or thing under an archive's name) in `folder`.
std::vector<fs::path> archivesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        // The search from position 0 is a prefix test. The kind of entry is not looked at, so
        // folders and links under an archive's name are found too, while "written.jsa" from
        // installBytes is not.
        if (name.rfind("jvm-", 0) == 0 && entry.path().extension() == ".jsa") found.push_back(entry.path());
    }
    return found;
}

constexpr const char* kH2 = "org.h2.Driver";
// The archiver these tests wait for is not left to starve behind the other
// tests running at the same time.
constexpr const char* kArchiverAtNormalPriority = "SIGNBOX_CLASS_ARCHIVER_PRIORITY=normal";

// Installs `bytes` as the archive of `driver` under `fingerprint` in
// `folder`, as the archiver does with what the JVM wrote.
fs::path installBytes(const fs::path& folder, const std::string& fingerprint, const std::string& bytes,
                      const std::string& driver = kH2) {
    // The file lies in the cache folder itself, and installArchive takes it away from there: a
    // later test checks that "written.jsa" is gone after an install.
    fs::path written = folder / "written.jsa";
    writeAll(written, bytes);
    std::optional<std::string> installed =
        jdbc::installArchive(written.string(), folder.string(), fingerprint, driver);
    // A failed install marks the test as failed but does not stop it; the caller then goes on with
    // an empty path.
    EXPECT_TRUE(installed);
    return installed ? fs::path(*installed) : fs::path();
}

// Points this process at the archiver that was built with the tests. The setting does not carry
// over to a freshly started copy of the program, so the test that runs there calls this as well.
bool useTheBuildsArchiver() {
    jdbc::setArchiverProgram(SIGNBOX_ARCHIVER_PROGRAM);
    return true;
}

// The archiver's job for this program's JVM, with the cache folder the
// environment gives.
jdbc::ArchiverJob jobOfThisProgram() {
    // Call this after XDG_CACHE_HOME has been set to the test's own folder, since the job's folder
    // is taken from the environment at this moment. On failure the test is marked as failed and an
    // empty job comes back, so that callers need no check of their own.
    std::string reason;
    std::optional<jdbc::JavaVMCreation> creation = jdbc::processJavaVMCreation({}, reason);
    EXPECT_TRUE(creation) << reason;
    std::optional<jdbc::ArchiverJob> job =
        creation ? jdbc::archiverJobFor(creation->library, creation->options, kH2) : std::nullopt;
    EXPECT_TRUE(job);
    return job.value_or(jdbc::ArchiverJob{});
}

// Waits, within the archiver's own time bound, for a sound archive of `job`.
bool waitForArchive(const jdbc::ArchiverJob& job) {
    // 1300 rounds with a pause of 100 ms make about 130 seconds, plus the time the checks take.
    for (int i = 0; i < 1300; ++i) {
        // Asks for a verified archive rather than for a file of that name, so one that is still
        // being written does not end the wait.
        if (jdbc::findVerifiedArchive(job.folder, job.fingerprint, job.driver)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

TEST(ClassDataArchive, LivesInTheUsersCacheFolder) {
    struct Case {
        const char* name;
        const char* cache;
        const char* home;
        // No value means that there is no place for a cache; archiveCacheFolder must then say so
        // instead of making up a path.
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"XDG_CACHE_HOME first", "/x/cache", "/x/home", "/x/cache/signbox"},
        {"a relative XDG_CACHE_HOME is not used", "cache", "/x/home", "/x/home/.cache/signbox"},
        {"HOME's .cache otherwise", nullptr, "/x/home", "/x/home/.cache/signbox"},
        {"none without either", nullptr, nullptr, std::nullopt},
    };
    // The two variables are set anew in each round and put back at its end, so no case sees the
    // values of the one before. In the second case "cache" has no leading slash, so the folder
    // comes from HOME: /x/home/.cache/signbox.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariable cache("XDG_CACHE_HOME", c.cache);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(jdbc::archiveCacheFolder(), c.folder);
    }
}

TEST(ClassDataArchive, TheFingerprintChangesWithEverythingThatMakesAnArchiveStale) {
    TemporaryFolder directory;
    const fs::path library = directory.folder() / "libjvm.so", driver = directory.folder() / "driver.jar";
    writeAll(library, "jvm");
    writeAll(driver, "driver");
    const jdbc::ArchiveInputs base{library.string(), {"-Xrs", "-Djava.class.path=/a.jar"}, {driver.string()}};
    const std::string fingerprint = jdbc::archiveFingerprint(base);
    EXPECT_EQ(fingerprint.size(), 16u);
    EXPECT_EQ(jdbc::archiveFingerprint(base), fingerprint);

    struct Case {
        const char* name;
        void (*change)(jdbc::ArchiveInputs&, const fs::path& library, const fs::path& driver);
    };
    const Case cases[] = {
        {"another libjvm", [](auto& in, auto&, auto& driver) { in.javaVMLibrary = driver.string(); }},
        {"libjvm of another size", [](auto&, auto& library, auto&) { writeAll(library, "jvm 2"); }},
        {"libjvm of another time",
         [](auto&, auto& library, auto&) {
             fs::last_write_time(library, fs::last_write_time(library) - std::chrono::hours(1));
         }},
        {"another option", [](auto& in, auto&, auto&) { in.options[0] = "-Xint"; }},
        {"another class path", [](auto& in, auto&, auto&) { in.options[1] = "-Djava.class.path=/b.jar"; }},
        {"one option more", [](auto& in, auto&, auto&) { in.options.push_back("-Duser.timezone=GMT"); }},
        {"a driver archive changed",
         [](auto&, auto&, auto& driver) {
             fs::last_write_time(driver, fs::last_write_time(driver) - std::chrono::hours(1));
         }},
        {"a driver archive gone", [](auto&, auto&, auto& driver) { fs::remove(driver); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(library, "jvm");
        writeAll(driver, "driver");
        jdbc::ArchiveInputs changed = base;
        c.change(changed, library, driver);
        EXPECT_NE(jdbc::archiveFingerprint(changed), fingerprint);
    }
}

TEST(ClassDataArchive, OnlyAWholeArchiveOfThisUserIsHandedToTheJVM) {
    const std::string fingerprint = "0123456789abcdef";
    std::string bytes(100000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);

    struct Case {
        const char* name;
        void (*damage)(const fs::path& archive);
        bool usable;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"whole", [](const fs::path&) {}, true},
        {"truncated", [](const fs::path& a) { resize(a, fs::file_size(a) - 1000); }, false},
        {"a byte flipped",
         [](const fs::path& a) {
             fs::permissions(a, fs::perms::owner_write, fs::perm_options::add);
             std::fstream f(a, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(54321);
             f.put('\x5a');
         },
         false},
        {"empty", [](const fs::path& a) { resize(a, 0); }, false},
        {"a folder",
         [](const fs::path& a) {
             fs::remove(a);
             fs::create_directory(a);
         },
         false},
        {"a link to a whole copy",
         [](const fs::path& a) {
             fs::path copy = a.parent_path() / "copy";
             fs::copy_file(a, copy);
             fs::remove(a);
             fs::create_symlink(copy, a);
         },
         false},
        {"writable by the group", [](const fs::path& a) { ::chmod(a.c_str(), 0464); }, false},
        {"writable by others", [](const fs::path& a) { ::chmod(a.c_str(), 0446); }, false},
        {"another user's", [](const fs::path& a) { (void)::chown(a.c_str(), 65534, 65534); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;  // only root can give a file away
        TemporaryFolder folder;
        fs::path archive = installBytes(folder.folder(), fingerprint, bytes);
        c.damage(archive);
        EXPECT_EQ(jdbc::findVerifiedArchive(folder.path(), fingerprint, kH2).has_value(), c.usable);
        EXPECT_FALSE(jdbc::findVerifiedArchive(folder.path(), "fedcba9876543210", kH2));
        EXPECT_FALSE(jdbc::findVerifiedArchive(folder.path(), fingerprint, "org.postgresql.Driver"));
    }
}

TEST(ClassDataArchive, IsMadeForTheDefaultDriversAlone) {
    struct Case {
        const char* driver;
        const char* extraClasspath;
        bool archived;
    };
    // An extra class path rules an archive out even for a driver that otherwise gets one, as the
    // two H2 cases show.
    const Case cases[] = {
        {"org.h2.Driver", "", true},          {"org.hsqldb.jdbc.JDBCDriver", "", true},
        {"org.postgresql.Driver", "", true},  {"org.h2.Driver", "/opt/h2.jar", false},
        {"org.sqlite.JDBC", "", false},       {"oracle.jdbc.OracleDriver", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " " + c.extraClasspath);
        EXPECT_EQ(jdbc::archivedDriver(c.driver, c.extraClasspath).has_value(), c.archived);
    }
}

TEST(ClassDataArchive, AnInstalledArchiveReplacesTheStaleOnes) {
    TemporaryFolder folder;
    installBytes(folder.folder(), "1111111111111111", "older");
    fs::create_directory(folder.folder() / jdbc::archiveFileName("2222222222222222", kH2, 3, 4));
    installBytes(folder.folder(), "3333333333333333", "earlier");
    const fs::path otherDriver = installBytes(folder.folder(), "3333333333333333", "other", "org.postgresql.Driver");
    writeAll(folder.folder() / "unrelated", "kept");

    fs::path archive = installBytes(folder.folder(), "3333333333333333", "newer");
    std::vector<fs::path> left = archivesIn(folder.folder());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<fs::path>{archive, otherDriver}));
    EXPECT_FALSE(fs::exists(folder.folder() / "written.jsa"));
    EXPECT_TRUE(fs::exists(folder.folder() / "unrelated"));
    EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(jdbc::findVerifiedArchive(folder.path(), "3333333333333333", kH2));
}

TEST(ClassDataArchive, OneArchiverAtATimePerFolder) {
    TemporaryFolder folder;
    jdbc::ArchiveFolderLock first(folder.path());
    ASSERT_TRUE(first.held());
    EXPECT_FALSE(jdbc::ArchiveFolderLock(folder.path()).held());
}

TEST(ClassDataArchive, TheArchiverReadsBackWhatItIsTold) {
    // The second option contains "=" and ":", which must come through the argument list unchanged.
    const jdbc::ArchiverJob job{"/cache/signbox", "00ff00ff00ff00ff",
                                {"/jvm/libjvm.so", {"-Xrs", "-Djava.class.path=/a.jar:/b.jar"}, {}}, kH2};
    std::string error;
    std::optional<jdbc::ArchiverJob> back = jdbc::archiverJobFromArguments(jdbc::archiverArguments(job), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->folder, job.folder);
    EXPECT_EQ(back->fingerprint, job.fingerprint);
    EXPECT_EQ(back->inputs.javaVMLibrary, job.inputs.javaVMLibrary);
    EXPECT_EQ(back->inputs.options, job.inputs.options);
    EXPECT_EQ(back->driver, job.driver);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* error;
    };
    // Each message is compared in full, so a change of wording has to be made here as well. The
    // fingerprint goes into the archive's file name, which is why "../x" is refused: it must be
    // hex digits and not a path.
    const Case cases[] = {
        {"no value", {"--folder"}, "--folder needs a value"},
        {"unknown", {"--password", "x"}, "unknown option --password"},
        {"incomplete", {"--folder", "/f"}, "--folder, --fingerprint, --java-vm-library and --driver are needed"},
        {"another driver",
         {"--folder", "/f", "--fingerprint", "00", "--java-vm-library", "/l", "--driver", "org.sqlite.JDBC"},
         "no archive is made for the driver org.sqlite.JDBC"},
        {"not a fingerprint",
         {"--folder", "/f", "--fingerprint", "../x", "--java-vm-library", "/l", "--driver", "org.h2.Driver"},
         "the fingerprint is not hex digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(jdbc::archiverJobFromArguments(c.arguments, error));
        EXPECT_EQ(error, c.error);
    }
}

// Run in a fresh process by the tests after it: validates with whatever the
// cache folder holds, and says whether the JVM mapped an archive from there.
// Nothing reaches the standard streams meanwhile, and nothing is logged:
// a bad archive is passed over without a word.
TEST(FreshProcess, DISABLED_ValidatesWithWhatTheCacheFolderHolds) {
    ASSERT_FALSE(jdbc::javaVMIsRunning());
    useTheBuildsArchiver();
    std::vector<std::string> logged;
    ns::LogSink previous = ns::setLogSink([&](std::string_view m) { logged.emplace_back(m); });

    TemporaryFolder streams;
    const fs::path captured = streams.folder() / "streams";
    std::fflush(stdout);
    std::fflush(stderr);
    int out = ::dup(STDOUT_FILENO), err = ::dup(STDERR_FILENO);
    int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDOUT_FILENO);
    ::dup2(file, STDERR_FILENO);
    std::string failure = validationFailure(connection("h2", "mem:archive", "org.h2.Driver", "sa"));
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::close(file);
    ns::setLogSink(previous);

    EXPECT_EQ(failure, "");
    // HotSpot says on the standard error when it takes options from the
    // environment; that is no word about the archive.
    std::string streamed = readAll(captured);
    if (streamed.rfind("Picked up _JAVA_OPTIONS: ", 0) == 0) streamed.erase(0, streamed.find('\n') + 1);
    EXPECT_EQ(streamed, "");
    EXPECT_EQ(logged, std::vector<std::string>());

    const std::string folder = *jdbc::archiveCacheFolder() + "/jvm-";
    const bool mapped = readAll("/proc/self/maps").find(folder) != std::string::npos;
    EXPECT_EQ(mapped, std::string(std::getenv("SIGNBOX_TEST_EXPECT")) == "mapped");
}

TEST(ClassDataArchive, IsMadeOnFirstUseMappedByTheNextProcessAndKeptWhenTheUsersOptionsTurnItAway) {
    useTheBuildsArchiver();
    TemporaryFolder cache;
    ScopedVariable cacheHome("XDG_CACHE_HOME", cache.path().c_str());
    ScopedVariable on("SIGNBOX_CLASS_DATA_ARCHIVE", nullptr);
    const jdbc::ArchiverJob job = jobOfThisProgram();
    const std::vector<std::string> environment = {"XDG_CACHE_HOME=" + cache.path(),
                                                  "SIGNBOX_CLASS_DATA_ARCHIVE=on", kArchiverAtNormalPriority};
    auto expect = [&](const char* what) {
        std::vector<std::string> e = environment;
        e.push_back(std::string("SIGNBOX_TEST_EXPECT=") + what);
        return e;
    };
    std::string output;
    ASSERT_TRUE(
        runDisabledTestInFreshProcess("FreshProcess.DISABLED_ValidatesWithWhatTheCacheFolderHolds", expect("none"), output))
        << output;
    ASSERT_TRUE(waitForArchive(job)) << "no archive was made";
    const std::vector<fs::path> made = archivesIn(job.folder);
    EXPECT_EQ(made.size(), 1u);
    // The archiver ends soon after its archive is in place, and takes its
    // empty crash log with it, as the validating process did.
    const fs::path crashLogs = fs::path(job.folder) / "crash";
    bool emptied = false;
    for (int i = 0; i < 600 && !emptied; ++i) {
        emptied = fs::is_empty(crashLogs);
        if (!emptied) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(emptied) << "a crash log is left in " << crashLogs;
    EXPECT_TRUE(
        runDisabledTestInFreshProcess("FreshProcess.DISABLED_ValidatesWithWhatTheCacheFolderHolds", expect("mapped"), output))
        << output;

    // Options in _JAVA_OPTIONS come after the host's own, so this one wins:
    // the archive is not mapped, and not removed to be made again either.
    std::vector<std::string> sharingOff = expect("none");
    sharingOff.push_back("_JAVA_OPTIONS=-Xshare:off");
    EXPECT_TRUE(runDisabledTestInFreshProcess("FreshProcess.DISABLED_ValidatesWithWhatTheCacheFolderHolds", sharingOff, output))
        << output;
    EXPECT_EQ(archivesIn(job.folder), made);
}

TEST(ClassDataArchive, ADamagedOrForeignArchiveIsIgnoredAndMadeAgain) {
    useTheBuildsArchiver();
    TemporaryFolder cache;
    ScopedVariable cacheHome("XDG_CACHE_HOME", cache.path().c_str());
    ScopedVariable on("SIGNBOX_CLASS_DATA_ARCHIVE", nullptr);
    ScopedVariable normal("SIGNBOX_CLASS_ARCHIVER_PRIORITY", "normal");
    const jdbc::ArchiverJob job = jobOfThisProgram();
    ASSERT_TRUE(jdbc::makeClassDataArchive(kH2));
    ASSERT_EQ(archivesIn(job.folder).size(), 1u);
    const fs::path made = archivesIn(job.folder)[0];
    const std::string sound = readAll(made);

    struct Case {
        const char* name;
        void (*damage)(const fs::path& archive, const jdbc::ArchiverJob& job);
    };
    const Case cases[] = {
        {"truncated", [](const fs::path& a, const auto&) { resize(a, fs::file_size(a) / 2); }},
        {"bytes flipped inside a region",
         [](const fs::path& a, const auto&) {
             fs::permissions(a, fs::perms::owner_write, fs::perm_options::add);
             std::fstream f(a, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(fs::file_size(a) / 2));
             f.write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
         }},
        {"empty", [](const fs::path& a, const auto&) { resize(a, 0); }},
        {"a folder",
         [](const fs::path& a, const auto&) {
             fs::remove(a);
             fs::create_directories(a / "inside");
         }},
        {"a link",
         [](const fs::path& a, const auto&) {
             fs::path copy = a.parent_path().parent_path() / "copy.jsa";
             fs::copy_file(a, copy, fs::copy_options::overwrite_existing);
             fs::remove(a);
             fs::create_symlink(copy, a);
         }},
        {"writable by others", [](const fs::path& a, const auto&) { ::chmod(a.c_str(), 0666); }},
        {"another user's", [](const fs::path& a, const auto&) { (void)::chown(a.c_str(), 65534, 65534); }},
        // Sealed as ours, but its header names another build of HotSpot:
        // HotSpot itself refuses it (silently, under -Xshare:auto).
        {"made by another JDK",
         [](const fs::path& a, const auto& job) {
             std::string bytes = readAll(a);
             std::size_t at = bytes.find("built on ");
             ASSERT_NE(at, std::string::npos);
             ASSERT_LT(at, 4096u);
             bytes[at + 9] = bytes[at + 9] == 'X' ? 'Y' : 'X';
             fs::remove(a);
             installBytes(job.folder, job.fingerprint, bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's" && ::geteuid() != 0) continue;  // only root can give a file away
        for (const fs::path& archive : archivesIn(job.folder)) fs::remove_all(archive);
        writeAll(made, sound);
        ::chmod(made.c_str(), 0444);
        c.damage(made, job);

        const std::vector<std::string> environment = {"XDG_CACHE_HOME=" + cache.path(),
                                                      "SIGNBOX_CLASS_DATA_ARCHIVE=on", "SIGNBOX_TEST_EXPECT=none",
                                                      kArchiverAtNormalPriority};
        std::string output;
        EXPECT_TRUE(runDisabledTestInFreshProcess("FreshProcess.DISABLED_ValidatesWithWhatTheCacheFolderHolds",
                                                  environment, output))
            << output;
        // The archiver was started and has made a sound one again, in place
        // of the bad one.
        EXPECT_TRUE(waitForArchive(job));
        EXPECT_EQ(archivesIn(job.folder).size(), 1u);
    }
}

TEST(ClassDataArchive, NoneIsMadeOrUsedWhenArchivesAreOff) {
    useTheBuildsArchiver();
    TemporaryFolder cache;
    ScopedVariable cacheHome("XDG_CACHE_HOME", cache.path().c_str());
    ScopedVariable off("SIGNBOX_CLASS_DATA_ARCHIVE", nullptr);
    std::string output;
    EXPECT_TRUE(runDisabledTestInFreshProcess(
        "FreshProcess.DISABLED_ValidatesWithWhatTheCacheFolderHolds",
        {"XDG_CACHE_HOME=" + cache.path(), "SIGNBOX_CLASS_DATA_ARCHIVE=off", "SIGNBOX_TEST_EXPECT=none"},
        output))
        << output;
    // The archiver is started, when it is, before the JVM's creation returns.
    // The cache folder holds only the crash logs' folder, empty again.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(cache.folder() / "signbox"))
        left.push_back(fs::relative(entry.path(), cache.folder()).string());
    EXPECT_EQ(left, std::vector<std::string>{"signbox/crash"});
}
