/*
 * Starts a program as a child in a private home and collects its exit status and both output
 * streams. The home must outlive the run: the environment, working directory and script file all
 * lie inside it. runScript writes the script there and hands over to runHost, which builds the
 * environment, forks, drains both pipes until they close and then reaps the child. Runs that share
 * a home share its files, so runs side by side need a home each.
 */
#include "host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace hosttest {

// A line counts once however often it holds the text; an empty text matches every line.
int HostRun::countErrLines(const std::string& text) const {
    std::istringstream in(err);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

TemporaryHome::TemporaryHome() = default;

TemporaryHome::~TemporaryHome() {
    // A class archiver the host started may still be writing into the cache
    // folder: it holds the folder's lock while it works, and is waited for,
    // so that nothing it writes lands in a home removed meanwhile. One that
    // starts later finds the folder gone and makes nothing.
    const std::string lock = path() + "/cache/signbox/archiver.lock";
    std::error_code ec;
    // Without a lock file the open fails and removal starts at once. Files written during a
    // removal can leave folders behind, hence up to five rounds; the error code keeps the
    // destructor from throwing.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            ::close(fd);
        }
        std::filesystem::remove_all(path(), ec);
        if (!std::filesystem::exists(path(), ec)) return;
    }
}

std::string TemporaryHome::writeFile(const std::string& name, const std::string& text) const {
    std::string path = this->path() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        // The inner block closes the stream, so the text is flushed before the path is handed out.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ::chmod(path.c_str(), 0600);
    return path;
}

HostRun runHost(const TemporaryHome& home, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& extraEnvironment, int timeoutSeconds,
                const std::string& program, const std::function<void(int pid)>& started,
                std::optional<std::chrono::milliseconds> holdOutput) {
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        // Splits at the first '=' only: "A=b=c" gives the name A and the value "b=c".
        if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"})
        environment.erase(name);
    environment["HOME"] = home.path();
    environment["GNUSTEP_USER_DEFAULTS_DIR"] = home.path() + "/Defaults";
    environment["XDG_DATA_HOME"] = home.path() + "/data";
    environment["XDG_CACHE_HOME"] = home.path() + "/cache";
    // Without a runtime folder Qt makes one of its own in the shared TMPDIR
    // and leaves it there. A runtime folder must be its owner's alone.
    const std::string runtime = home.path() + "/runtime";
    if (::mkdir(runtime.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make the runtime folder " + runtime + ": " + std::strerror(errno));
    environment["XDG_RUNTIME_DIR"] = runtime;
    environment["LANG"] = "C.UTF-8";
    // Both would take precedence over LANG, so the caller's language could change the messages
    // that tests compare.
    environment.erase("LANGUAGE");
    environment.erase("LC_ALL");
    // Applied last, so a caller can override anything above, such as setting QT_QPA_PLATFORM
    // again.
    for (const auto& [name, value] : extraEnvironment) environment[name] = value;

    std::vector<std::string> envStrings;
    for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
    // These pointers reach into envStrings, which must not change from here until execve. All of
    // it is built before the fork, since the child of a threaded process should not allocate.
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    // Close-on-exec keeps a child forked by another thread from holding these write ends open,
    // which would delay end of file here. The dup2 copies in the child do not carry the flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (holdOutput) fcntl(outPipe[0], F_SETPIPE_SZ, 4096);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Relative paths the program uses land in the home. 126 reports a failed chdir and 127 a
        // failed execve; _exit leaves the parent's buffered output and exit handlers alone.
        if (chdir(home.path().c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent holds a write end, read never reports end of file and the loop below would
    // not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    if (started) started(pid);

    HostRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        // Waits at most a second: 300 ms left gives 300, 90 s left gives 1000. After the kill the
        // loop goes on, to collect what the pipes still hold.
        int ready = poll(fds, 2, killed ? 1000 : static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // Happens once, when standard output first becomes readable. Standard error is not
            // read meanwhile, and the pause counts towards the timeout.
            if (i == 0 && holdOutput) {
                std::this_thread::sleep_for(*holdOutput);
                holdOutput.reset();
            }
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream is still served alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A child ended by SIGKILL (9) gives 137.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return run;
}

HostRun runScript(const TemporaryHome& home, const std::string& script, std::vector<std::string> arguments,
                  const std::map<std::string, std::string>& extraEnvironment) {
    std::string path = home.writeFile("steps.script", script);
    arguments.push_back("--script");
    arguments.push_back(path);
    return runHost(home, arguments, extraEnvironment);
}

}  // namespace hosttest
