// Runs a check in a forked child, for tests that change process-wide state
// (the default time zone, TZ, loaded modules, class hooks) which must not
// leak into the next test.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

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

}  // namespace ns::testing
