// The host keeps the passwords it holds out of core files: it makes itself
// non-dumpable before it reads anything, unless told otherwise for debugging.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "host_process.h"

namespace hosttest {
namespace {

// Starts the host on a script read from a pipe that stays open, so that it
// waits in its read; then aborts it and answers whether a core was written.
bool abortedHostDumpedCore(const TemporaryHome& home, bool allowCoreDumps) {
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &unlimited);
        dup2(input[0], 0);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        if (chdir(home.path().c_str()) != 0) _exit(126);
        setenv("HOME", home.path().c_str(), 1);
        setenv("GNUSTEP_USER_DEFAULTS_DIR", (home.path() + "/Defaults").c_str(), 1);
        if (allowCoreDumps)
            setenv("SIGNBOX_ALLOW_CORE_DUMPS", "1", 1);
        else
            unsetenv("SIGNBOX_ALLOW_CORE_DUMPS");
        execl(SIGNBOX_HOST_PROGRAM, SIGNBOX_HOST_PROGRAM, "--no-validate", "--script", "-", nullptr);
        _exit(127);
    }
    close(input[0]);
    // The host is known to be past its start once it blocks reading the pipe.
    const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
    for (int i = 0; i < 400; ++i) {
        std::ifstream in(wchan);
        std::string where;
        std::getline(in, where);
        if (where.find("pipe_read") != std::string::npos || where.find("pipe_wait") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid, SIGABRT);
    int status = 0;
    waitpid(pid, &status, 0);
    close(input[1]);
    return WIFSIGNALED(status) && WCOREDUMP(status);
}

TEST(HostSecretMemory, AnAbortedHostWritesNoCoreFileUnlessAskedTo) {
    TemporaryHome home;
    // The control run shows that this system writes core files at all; a
    // sanitizer build or a core pattern that discards them gives nothing to
    // compare with.
    if (!abortedHostDumpedCore(home, /*allowCoreDumps=*/true))
        GTEST_SKIP() << "no core file is written on this system even when allowed";
    EXPECT_FALSE(abortedHostDumpedCore(home, /*allowCoreDumps=*/false));
}

}  // namespace
}  // namespace hosttest
