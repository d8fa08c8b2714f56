// Another user of the machine, made for one test and removed after it, for
// tests of what one user's files may do to another's. Making one needs root;
// a test without it skips.
#pragma once

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace ns::testing {

class OtherUser {
public:
    /// Made with useradd, without a home or a login shell. Two suites may
    /// run at once, each making users, and useradd refuses while another
    /// holds the user database's lock, so a refused attempt is tried again.
    OtherUser() {
        if (::geteuid() != 0) return;
        static int made = 0;
        const std::string name = "sbx" + std::to_string(::getpid()) + "u" + std::to_string(++made);
        for (int attempt = 0; attempt < 100 && !m_made; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            m_made = run({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
        }
        if (!m_made) return;
        m_name = name;
        if (const passwd* entry = ::getpwnam(name.c_str())) {
            m_uid = entry->pw_uid;
            m_gid = entry->pw_gid;
        }
    }
    ~OtherUser() {
        if (!m_made) return;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (run({"userdel", m_name})) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    /// False when not running as root or useradd failed: the test skips.
    bool exists() const { return m_made && m_uid != 0; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }
    const std::string& name() const { return m_name; }

private:
    static bool run(std::initializer_list<std::string> command) {
        pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // Quiet: a refusal while another holds the lock is expected.
            std::freopen("/dev/null", "w", stderr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool m_made = false;
    std::string m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

}  // namespace ns::testing
