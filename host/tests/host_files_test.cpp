// The host and the files it reads and writes: the defaults domain when its
// lock is held by a stuck process, inputs and outputs that are not ordinary
// files, and the JVM's class-data archive in the cache folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "host_process.h"

namespace hosttest {
namespace {

constexpr const char* kRenameOracle = R"(
    choose templatePopup Oracle
    type templateNameField "Oracle 2"
    enter templateNameField
    answer alert default
    click cancelButton
)";

TEST(HostFiles, ChangesThatCannotBeSavedBeforeExitAreReportedOnStandardError) {
    TemporaryHome home;
    std::filesystem::create_directories(home.path() + "/Defaults");
    // A holder that never lets go of the domain's lock, as a stuck process would.
    int holder = ::open((home.path() + "/Defaults/DQModeler.plist.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    HostRun run = runScript(home, kRenameOracle, {"--no-validate"});
    ::close(holder);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.countErrLines("Defaults domain DQModeler not saved: cannot lock "), 1) << run.err;
    EXPECT_EQ(run.countErrLines("signbox-host: changes to the defaults in " + home.path() +
                                "/Defaults could not be saved and are lost"),
              1)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/Defaults/DQModeler.plist"));
}

}  // namespace
}  // namespace hosttest

namespace hosttest {
namespace {

TEST(HostFiles, AnEndlessScriptOnStandardInputIsRefused) {
    TemporaryHome home;
    HostRun run = runHost(home, {"-c", "exec \"$0\" --no-validate --script - < /dev/zero", SIGNBOX_HOST_PROGRAM}, {},
                          120, "/bin/sh");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, "signbox-host: cannot read standard input: larger than 256 MiB\n");
}

}  // namespace
}  // namespace hosttest

namespace hosttest {
namespace {

// The archives in the cache folder, once the archiver the host started has
// renamed its archive into place (within the archiver's own time bound).
std::vector<std::filesystem::path> archivesMadeIn(const std::string& folder) {
    std::vector<std::filesystem::path> archives;
    for (int i = 0; i < 1300 && archives.empty(); ++i) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".jsa") archives.push_back(entry.path());
        if (archives.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return archives;
}

TEST(HostFiles, TheFirstValidationHasTheJVMsClassArchiveMadeAndTheNextRunMapsIt) {
    TemporaryHome home;
    // The archiver at normal priority, not starved by the tests beside this one.
    const std::map<std::string, std::string> on = {{"SIGNBOX_CLASS_DATA_ARCHIVE", "on"},
                                                   {"SIGNBOX_CLASS_ARCHIVER_PRIORITY", "normal"}};
    // Without validation no JVM starts: no archive is made or used.
    HostRun unvalidated = runScript(home, "click connectButton\n", {"--no-validate"}, on);
    ASSERT_EQ(unvalidated.status, 0) << unvalidated.err;
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/cache/signbox"));

    HostRun first = runScript(home, "click connectButton\n", {}, on);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::vector<std::filesystem::path> archives = archivesMadeIn(home.path() + "/cache/signbox");
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(std::filesystem::status(archives[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                  std::filesystem::perms::others_read);

    // HotSpot's own account of where the driver's classes came from, in the log.
    std::map<std::string, std::string> logged = on;
    logged["JAVA_TOOL_OPTIONS"] = "-Xlog:class+load=info";
    HostRun next = runScript(home, "click connectButton\n", {}, logged);
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, first.out);
    EXPECT_EQ(next.countErrLines("org.h2.Driver source: shared objects file (top)"), 1) << next.err;
    EXPECT_EQ(archivesMadeIn(home.path() + "/cache/signbox"), archives);
}

}  // namespace
}  // namespace hosttest

namespace hosttest {
namespace {

// A host killed while it warmed a driver up leaves its private database
// folder in the temporary directory; the next host to warm a driver up
// removes it, and leaves alone the folders of processes still running.
TEST(HostFiles, TheNextStartRemovesTheWarmUpFoldersOfProcessesThatAreGone) {
    TemporaryHome home;
    const std::string temporary = home.path() + "/tmp";
    const pid_t killed = ::fork();
    if (killed == 0) ::_exit(0);
    ::waitpid(killed, nullptr, 0);
    const std::string abandoned = temporary + "/signbox-warm-up-" + std::to_string(killed) + "-a1B2c3";
    const std::string running = temporary + "/signbox-warm-up-" + std::to_string(::getpid()) + "-a1B2c3";
    home.writeFile("tmp/signbox-warm-up-" + std::to_string(killed) + "-a1B2c3/warm-up.mv.db", "H2");
    home.writeFile("tmp/signbox-warm-up-" + std::to_string(::getpid()) + "-a1B2c3/warm-up.mv.db", "H2");

    // No class archiver: it outlives the host, with a warm-up folder of its
    // own in the same temporary directory while it works.
    HostRun run = runScript(home, "click connectButton\n", {},
                            {{"TMPDIR", temporary}, {"SIGNBOX_CLASS_DATA_ARCHIVE", "off"}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(abandoned));
    EXPECT_TRUE(std::filesystem::exists(running));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(temporary)) left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{running}) << "the host's own warm-up folder is removed too";
}

}  // namespace
}  // namespace hosttest
