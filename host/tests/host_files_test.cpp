// The host and the files it reads and writes: the defaults domain when its
// lock is held by a stuck process, and inputs and outputs that are not
// ordinary files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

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
