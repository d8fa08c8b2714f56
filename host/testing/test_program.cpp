/*
 * Runs child programs with a fixed environment, a chosen working folder and, on request, the
 * identity of nobody. runProgram and startProgram share one shape: ChildSetup builds the pointer
 * arrays in the parent, fork follows, and execChild turns the child into the program. runProgram
 * reads a pipe until its end or the deadline and reaps the child itself. startProgram hands back a
 * process id instead, which programHasEnded or endProgram reaps; after that the id must not be
 * used again.
 */
#include "host/testing/test_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace signbox::testing {

namespace {

// What the child gets, built in the parent.
struct ChildSetup {
    // Holds pointers into the ProgramRun, which must therefore outlive this object. execve takes
    // the first as the file to run and searches no PATH, so it must be a path.
    std::vector<char*> argv;
    std::vector<std::string> environment;
    std::vector<char*> envp;

    explicit ChildSetup(const ProgramRun& run) {
        for (const auto& a : run.arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        environment = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL=C", "LANG=C", "HOME=" + run.directory};
        // Taken only once the vector is complete, since growing it would move the strings these
        // pointers lead to.
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
};

// In the child, after fork: only system calls from here.
[[noreturn]] void execChild(const ProgramRun& run, ChildSetup& setup, int outputFd, bool endWithParent) {
    ::dup2(outputFd, STDOUT_FILENO);
    ::dup2(outputFd, STDERR_FILENO);
    int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    // The user changes last: once root is given up, the process may no longer change its groups.
    if (run.asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGid) != 0 || ::setuid(kNobodyUid) != 0))
        ::_exit(126);
    // A server left running by a test process that was killed would hold its
    // port and folder for good. Set after the change of user, which clears
    // it; it fires when the thread that started the server ends.
    if (endWithParent && ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) ::_exit(126);
    if (::chdir(run.directory.c_str()) != 0) ::_exit(126);
    ::execve(setup.argv[0], setup.argv.data(), setup.envp.data());
    ::_exit(127);
}

}  // namespace

namespace {

// A socket's path has room for 107 bytes (sun_path); the servers put
// theirs in the folder under a name of about twenty.
constexpr std::size_t kLongestServerFolder = 80;

// Whether anybody, nobody included, may pass through every folder of `path`.
bool othersMayPassThrough(const std::string& path) {
    // Cuts one component per turn: "/a/b" gives "/a", then the slash at 0 is raised to a length of
    // 1, giving "/", which ends the loop.
    for (std::string folder = path; !folder.empty() && folder != "/";
         folder = folder.substr(0, std::max<std::size_t>(folder.rfind('/'), 1))) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    }
    return true;
}

}  // namespace

std::string makeServerFolder(const std::string& name, bool forNobody, std::string& error) {
    const char* temporary = std::getenv("TMPDIR");
    std::string base = temporary && temporary[0] == '/' ? temporary : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/signbox-" + name + "-XXXXXX";
    if (pattern.size() > kLongestServerFolder || (forNobody && !othersMayPassThrough(base)))
        pattern = "/tmp/signbox-" + name + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so `pattern` is the folder's real path
    // afterwards.
    if (!::mkdtemp(pattern.data())) {
        error = "cannot make a folder " + pattern + ": " + std::strerror(errno);
        return {};
    }
    return pattern;
}

// Counts bytes, so the first line may be cut. A file that cannot be read gives an empty string.
std::string lastLines(const std::string& path, std::size_t maxChars) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    return s.size() > maxChars ? s.substr(s.size() - maxChars) : s;
}

bool runProgram(const ProgramRun& run, std::string& output, std::chrono::seconds timeout) {
    ChildSetup setup(run);
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the program; the copies dup2 makes on
    // its output and error do not carry the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        output = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        output = std::string("fork: ") + std::strerror(errno);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (pid == 0) execChild(run, setup, pipeFds[1], false);
    ::close(pipeFds[1]);

    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    bool timedOut = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // A timeout or an interrupted poll goes back to the deadline check, which alone decides
        // when to give up.
        if (ready <= 0) continue;
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The end comes when the last holder of the write end closes it, so a background process
        // that inherited the output keeps this loop going until the deadline.
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) output += "\n(killed after " + std::to_string(timeout.count()) + " s)";
    return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

pid_t startProgram(const ProgramRun& run) {
    ChildSetup setup(run);
    int logFd = ::open(run.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0) return -1;
    // The log is opened under the caller's user, so it is handed to nobody here.
    if (run.asNobody && ::fchown(logFd, kNobodyUid, kNobodyGid) != 0) {
        ::close(logFd);
        return -1;
    }
    pid_t pid = ::fork();
    if (pid == 0) execChild(run, setup, logFd, true);
    ::close(logFd);
    return pid;
}

bool programHasEnded(pid_t pid) {
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    // 0 means still running. An error such as "no such child" counts as ended, so an id already
    // reaped gives true.
    return done != 0;
}

void endProgram(pid_t pid, std::chrono::seconds grace) {
    // The guard on pid matters: kill with -1, startProgram's failure value, would signal every
    // process it may.
    if (pid <= 0 || programHasEnded(pid)) return;
    ::kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (programHasEnded(pid)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace signbox::testing
