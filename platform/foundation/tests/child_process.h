// Runs a check in a forked child, for tests that change process-wide state
// (the default time zone, TZ, loaded modules, class hooks) which must not
// leak into the next test.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ns::testing {

/// Runs `body` in a child process and returns what it returned: empty when
/// all held, else a description of what did not. A child that dies reports
/// how.
inline std::string runInChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        std::string failure;
        try {
            failure = body();
        } catch (const std::exception& e) {
            failure = std::string("exception: ") + e.what();
        }
        const char* p = failure.data();
        std::size_t left = failure.size();
        while (left > 0) {
            ssize_t n = write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        close(fds[1]);
        // Skip the parent's static destructors and test framework teardown.
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) result += "child ended by signal " + std::to_string(WTERMSIG(status));
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result += "child exited with status " + std::to_string(WEXITSTATUS(status));
    return result;
}

/// Collects the failures of checks in a child.
class ChildChecks {
public:
    void expect(bool condition, const std::string& what) {
        if (!condition) m_failures += what + "\n";
    }
    template <class A, class B>
    void expectEqual(const A& actual, const B& expected, const std::string& what) {
        if (actual == expected) return;
        std::ostringstream out;
        out << what;
        if constexpr (requires { out << actual << expected; }) out << ": got \"" << actual << "\", expected \"" << expected << "\"";
        m_failures += out.str() + "\n";
    }
    const std::string& failures() const { return m_failures; }

private:
    std::string m_failures;
};

/// What a tool run as a process of its own did.
struct ToolRun {
    int status = -1;  // its exit status; -1 when it did not exit
    std::string out, err;
};

/// Where a tool's standard output goes: a pipe the test reads, a device that
/// is always full, or nowhere (closed).
enum class ToolOutput { Pipe, Full, Closed };

struct ToolInput {
    std::string standardInput;
    std::vector<std::pair<std::string, std::string>> environment;  // added to the test's own
    ToolOutput output = ToolOutput::Pipe;
};

/// Runs `argv` (an absolute path first) as a child process. The inputs and
/// standard error are small, so writing the one whole and reading the pipes
/// one after the other cannot block the child.
inline ToolRun runTool(std::vector<std::string> argv, const ToolInput& input = {}) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        if (input.output == ToolOutput::Pipe)
            dup2(out[1], 1);
        else if (input.output == ToolOutput::Full)
            dup2(open("/dev/full", O_WRONLY), 1);
        else
            close(1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        for (const auto& [name, value] : input.environment) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    const std::string& text = input.standardInput;
    for (std::size_t at = 0; at < text.size();) {
        ssize_t n = write(in[1], text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    close(in[1]);
    auto drain = [](int fd) {
        std::string drained;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) drained.append(buffer, static_cast<std::size_t>(n));
        close(fd);
        return drained;
    };
    ToolRun run;
    run.out = drain(out[0]);
    run.err = drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace ns::testing
