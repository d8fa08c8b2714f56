// Small helpers shared by the defaults tests: a log capture, whole-file reads and running a piece of a test in a child process.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/tests/file_bytes.h"
#include "platform/foundation/tests/temporary_folder.h"

namespace defaults_test {

namespace fs = std::filesystem;

using ns::testing::TemporaryFolder;

/// Collects log lines while alive.
class LogCapture {
public:
    LogCapture() {
        m_previous = ns::setLogSink([this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    ~LogCapture() { ns::setLogSink(std::move(m_previous)); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::string all() const {
        std::string joined;
        for (const auto& l : lines()) joined += l + "\n";
        return joined;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    ns::LogSink m_previous;
};

using ns::testing::modeOf;
using ns::testing::readBytes;
using ns::testing::writeBytes;

/// Names in `dir` that contain `part`.
inline std::vector<std::string> filesContaining(const fs::path& dir, const std::string& part) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(part) != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

/// A forked child running one piece of a test. It reports the empty string
/// for success, else a description of what went wrong; a child that dies
/// without reporting is a failure too.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<std::string()>& body) {
        int pipefd[2];
        if (::pipe(pipefd) != 0) std::abort();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(pipefd[0]);
            std::string report = "R" + body();  // "R" marks a report that was written at all
            (void)!::write(pipefd[1], report.data(), report.size());
            ::_exit(0);
        }
        ::close(pipefd[1]);
        m_report = pipefd[0];
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { wait(); }

    std::string wait() {
        if (m_report < 0) return m_result;
        std::string report;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_report, buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(n));
        ::close(m_report);
        m_report = -1;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_result = report.empty() ? "the child died without a report (status " + std::to_string(status) + ")"
                                  : report.substr(1);
        return m_result;
    }

private:
    pid_t m_pid = -1;
    int m_report = -1;
    std::string m_result;
};

inline std::string runInChild(const std::function<std::string()>& body) { return ChildProcess(body).wait(); }

/// Lines up child processes: each calls arrive() once it is ready (has read
/// what it will later change), and returns from it only when all `parties`
/// have arrived and the parent called release(). So the children's work
/// overlaps for certain, not by the chance of scheduling.
class StartingLine {
public:
    explicit StartingLine(int parties) : m_parties(parties) {
        if (::pipe(m_ready) != 0 || ::pipe(m_go) != 0) std::abort();
    }
    ~StartingLine() {
        for (int fd : {m_ready[0], m_ready[1], m_go[0], m_go[1]})
            if (fd >= 0) ::close(fd);
    }
    StartingLine(const StartingLine&) = delete;
    StartingLine& operator=(const StartingLine&) = delete;

    /// In a child. True once every party arrived; false when the parent gave up.
    bool arrive() {
        // Every child holds the write end of "go" from the fork; only the
        // parent's copy may keep it open, or the end of file never comes.
        ::close(m_go[1]);
        m_go[1] = -1;
        char byte = 'r';
        const bool written = ::write(m_ready[1], &byte, 1) == 1;
        // Closed at once, so that a party that dies before it arrives ends
        // the parent's wait instead of leaving everyone waiting.
        ::close(m_ready[1]);
        m_ready[1] = -1;
        return written && ::read(m_go[0], &byte, 1) == 0;
    }
    /// In the parent, after the children were started.
    bool release() {
        ::close(m_ready[1]);
        m_ready[1] = -1;
        char byte;
        for (int i = 0; i < m_parties; ++i)
            if (::read(m_ready[0], &byte, 1) != 1) return false;
        ::close(m_go[1]);
        m_go[1] = -1;
        return true;
    }

private:
    int m_parties;
    int m_ready[2];
    int m_go[2];
};

/// Drops to the unprivileged account in a forked child, where permission
/// checks apply even when the tests run as root.
inline bool dropPrivileges() {
    constexpr uid_t kNobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

}  // namespace defaults_test
