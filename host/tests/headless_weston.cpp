/*
 * Runs a headless Weston as a child process and tells Qt clients how to reach it. The constructor
 * finds the program, forks, and polls until the socket exists, the child ends or a minute passes;
 * a failure is left in m_error, which isRunning reads. m_pid is above 0 just while there is a
 * child for the destructor to stop and reap. The socket name and runtime folder given to Weston
 * are the ones clientEnvironment hands to clients.
 */
#include "headless_weston.h"

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/foundation/tests/file_bytes.h"

extern char** environ;

namespace hosttest {

namespace {

namespace fs = std::filesystem;

// Skips empty PATH entries, which a shell would take as the current folder.
std::optional<std::string> programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/" + name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// The wildcard stands for the architecture's folder, such as x86_64-linux-gnu.
bool qtWaylandPluginInstalled() {
    glob_t found{};
    bool any = ::glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so", 0, nullptr, &found) == 0 &&
               found.gl_pathc > 0;
    ::globfree(&found);
    return any;
}

}  // namespace

std::optional<std::string> HeadlessWeston::missingPackages() {
    std::string missing;
    if (!programOnPath("weston")) missing += "weston";
    // The space goes in only after a first name, so a lone missing plugin gives "qt6-wayland"
    // without a leading blank.
    if (!qtWaylandPluginInstalled()) missing += std::string(missing.empty() ? "" : " ") + "qt6-wayland";
    if (missing.empty()) return std::nullopt;
    return missing;
}

HeadlessWeston::HeadlessWeston() {
    // Process id and counter together keep names apart, both between test processes and within
    // one: process 4321 gets signbox-4321-0, then signbox-4321-1.
    static std::atomic<int> serial{0};
    m_socket = "signbox-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    const std::string log = m_runtimeDir + "/weston.log";
    std::optional<std::string> weston = programOnPath("weston");
    if (!weston) {
        m_error = "weston is not installed";
        return;
    }

    std::vector<std::string> arguments{*weston, "--backend=headless-backend.so", "--socket=" + m_socket,
                                       "--idle-time=0", "--log=" + log};
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment is made before the fork: the child only execs.
    std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + m_runtimeDir};
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        // The test's own display variables are dropped so that neither Weston nor its choice of
        // folder depends on the desktop the tests run under. The runtime folder is already set
        // above, and a second entry would make the name ambiguous.
        if (name != "XDG_RUNTIME_DIR" && name != "WAYLAND_DISPLAY" && name != "DISPLAY") environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid < 0) {
        m_error = "fork failed";
        return;
    }
    if (m_pid == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    // Weston makes its socket once it takes clients. The wait has a bound
    // only so that a compositor that never gets there fails the test
    // instead of hanging it.
    const std::string socket = m_runtimeDir + "/" + m_socket;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // waitpid has reaped the child, so its id may be given to another process; -1 keeps
            // the destructor from signalling that one.
            m_pid = -1;
            m_error = "weston ended before it took clients: " + ns::testing::readBytes(log);
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // m_pid stays set here, since the compositor still runs and the destructor has to end
            // it.
            m_error = "weston did not take clients within a minute: " + ns::testing::readBytes(log);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

HeadlessWeston::~HeadlessWeston() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // The wait is what lets the runtime folder, a member destroyed after this body, go only
        // once Weston has stopped using it.
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

// QT_QPA_PLATFORM makes Qt use its Wayland plugin instead of choosing a platform by itself.
std::map<std::string, std::string> HeadlessWeston::clientEnvironment() const {
    return {{"WAYLAND_DISPLAY", m_socket}, {"XDG_RUNTIME_DIR", m_runtimeDir}, {"QT_QPA_PLATFORM", "wayland"}};
}

}  // namespace hosttest
