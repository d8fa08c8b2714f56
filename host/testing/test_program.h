// Running a database server's programs for tests: a program run to its end
// with its output gathered, or one left running in the background.
//
// Everything a child needs is prepared before fork: the test process has
// other threads (a JVM's among them), so a child may only make system calls
// until it execs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace signbox::testing {

struct ProgramRun {
    /// The program's path first.
    std::vector<std::string> arguments;
    /// The working folder, and HOME; the environment holds only PATH, HOME
    /// and the C locale besides.
    std::string directory;
    /// Run as nobody, for a server that refuses to run as root.
    bool asNobody = false;
    /// Where the output goes for a program left running; ignored by
    /// runProgram, which gathers it.
    std::string logFile = {};
};

/// Runs the program to its end, killed after `timeout` so that a wedged one
/// cannot hang a test run. True when it exited with status 0; `output` gets
/// its standard output and error.
bool runProgram(const ProgramRun& run, std::string& output,
                std::chrono::seconds timeout = std::chrono::seconds(120));

/// Starts the program in the background, its output appended to the log
/// file; its process id, or -1. The program is sent SIGTERM should the
/// calling thread end before endProgram (a test process killed mid-run).
pid_t startProgram(const ProgramRun& run);

/// Ends a program startProgram started: SIGTERM, then SIGKILL if it has not
/// ended within `grace`. Whether it had ended by itself already is not told.
void endProgram(pid_t pid, std::chrono::seconds grace = std::chrono::seconds(20));

/// Whether the program startProgram started has ended (and is reaped).
bool programHasEnded(pid_t pid);

/// The last `maxChars` characters of a file, for an error message.
std::string lastLines(const std::string& path, std::size_t maxChars = 2000);

/// Makes a folder of the server's own, 0700, named `signbox-<name>-XXXXXX`,
/// under TMPDIR as every test's folder is. It goes under /tmp instead where
/// the server could not use TMPDIR: a server run as nobody (`forNobody`)
/// must pass through every folder above its own, and a Unix socket's path
/// in it must stay short. Empty, with `error` saying why, when it cannot be
/// made.
std::string makeServerFolder(const std::string& name, bool forNobody, std::string& error);

/// The uid and gid of nobody, who owns what a server run as nobody writes.
constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

}  // namespace signbox::testing
