// The sweep of warm-up folders left by processes that were killed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/jdbc/warm_up_folders.h"
#include "platform/foundation/tests/other_user.h"
#include "platform/foundation/tests/temporary_folder.h"

namespace {

namespace fs = std::filesystem;

// The id of a process that has ended (and was reaped), as a killed host's is.
pid_t endedProcess() {
    // The child ends at once with _exit, so it runs none of the test program's exit handlers and
    // flushes none of its inherited buffers.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    // Without this wait the child would stay a zombie, for which kill(pid, 0) still succeeds, and
    // the sweep would keep its folder.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST(WarmUpFolders, TheSweepRemovesOnlyFoldersWhoseProcessIsGone) {
    ns::testing::TemporaryFolder temporary;
    // The parent stands for another live process, so its folder reaches the kill check, while this
    // process's own id is skipped before it.
    const std::string ended = std::to_string(endedProcess()), running = std::to_string(::getppid());
    struct Case { std::string name; bool swept; };
    // In the row with "x", the number parse stops before the dash, so the name counts as no
    // process's; "abc" has three characters where six are required.
    const Case cases[] = {
        {"signbox-warm-up-" + ended + "-a1B2c3", true},
        {"signbox-warm-up-" + running + "-a1B2c3", false},
        {"signbox-warm-up-" + std::to_string(::getpid()) + "-a1B2c3", false},
        {"signbox-warm-up-a1B2c3", false},                 // no process named
        {"signbox-warm-up-" + ended + "-abc", false},      // not mkdtemp's
        {"signbox-warm-up-" + ended + "x-a1B2c3", false},
        {"other-" + ended + "-a1B2c3", false},
    };
    for (const auto& c : cases) temporary.write(c.name + "/db.mv.db", "H2");
    // "aFile9" has the six characters required and the process is gone, so only the directory
    // check keeps this entry.
    temporary.write("signbox-warm-up-" + ended + "-aFile9", "a file, not a folder");

    // The result counts folders, not what they held: the swept one and its db.mv.db add 1
    // together.
    EXPECT_EQ(jdbc::sweepAbandonedWarmUpFolders(temporary.path()), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(temporary / c.name), !c.swept);
    }
    EXPECT_TRUE(fs::exists(temporary / ("signbox-warm-up-" + ended + "-aFile9")));
}

TEST(WarmUpFolders, AnotherUsersFolderIsLeftToThem) {
    ns::testing::OtherUser other;
    if (!other.exists()) GTEST_SKIP() << "a folder of another user needs root (and useradd)";
    ns::testing::TemporaryFolder temporary;
    const std::string name = "signbox-warm-up-" + std::to_string(endedProcess()) + "-a1B2c3";
    temporary.write(name + "/db.mv.db", "H2");
    // Name and ended process both qualify for the sweep, which leaves the owner as the only reason
    // to keep the folder.
    ASSERT_EQ(::chown((temporary / name).c_str(), other.uid(), other.gid()), 0);
    EXPECT_EQ(jdbc::sweepAbandonedWarmUpFolders(temporary.path()), 0);
    EXPECT_TRUE(fs::exists(temporary / name));
}

TEST(WarmUpFolders, TheFolderIsNamedAfterItsProcess) {
    // Only the text is built here; nothing is created in /tmp.
    const std::string pattern = jdbc::warmUpFolderPattern("/tmp");
    EXPECT_EQ(pattern, "/tmp/signbox-warm-up-" + std::to_string(::getpid()) + "-XXXXXX");
}

}  // namespace
