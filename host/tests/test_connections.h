// Connections for the host's validation tests: a connection file's text, and
// loopback ports where nothing answers.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace hosttest {

inline std::string connectionText(const std::string& subprotocol, const std::string& subname,
                                  const std::string& driver, const std::string& extraClasspath = "") {
    return "{ protocol = jdbc; subprotocol = \"" + subprotocol + "\"; subname = \"" + subname +
           "\"; JDBCDriverName = \"" + driver + "\"; username = sa; password = \"\"; extraClasspath = \"" +
           extraClasspath + "\"; }";
}

// A loopback socket that listens but never answers: the kernel completes
// connections into its backlog, and nothing ever reads them.
class SilentListener {
public:
    SilentListener() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_fd, 8) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen on the loopback interface";
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (m_fd >= 0) close(m_fd);
    }
    int port() const { return m_port; }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A loopback server that accepts every connection and never answers, as a
// server that hangs does, on a free port. Connections are held open until
// the end; one the client gives up on is counted as it hangs up.
class AcceptingSilentServer {
public:
    AcceptingSilentServer() {
        m_port = m_listener.port();
        m_thread = std::thread([this] { serve(); });
    }
    ~AcceptingSilentServer() {
        m_stop = true;
        m_thread.join();
    }
    int port() const { return m_port; }
    int accepted() const { return m_accepted; }
    int hungUp() const { return m_hungUp; }
    /// Waits until at least `count` connections came, for at most `limit`.
    bool waitForConnections(int count, std::chrono::milliseconds limit) const {
        for (auto end = std::chrono::steady_clock::now() + limit; m_accepted < count;) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    void serve() {
        std::vector<pollfd> fds{{m_listener.fd(), POLLIN, 0}};
        while (!m_stop) {
            if (poll(fds.data(), fds.size(), 20) <= 0) continue;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[4096];
                // What the driver says is read and never answered.
                if (read(fds[i].fd, buffer, sizeof buffer) <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    ++m_hungUp;
                }
            }
            if (fds[0].revents & POLLIN) {
                int fd = accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    fds.push_back({fd, POLLIN, 0});
                    ++m_accepted;
                }
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i)
            if (fds[i].fd >= 0) close(fds[i].fd);
    }

    SilentListener m_listener;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_hungUp{0};
    std::thread m_thread;
};

inline int closedLoopbackPort() {
    SilentListener listener;  // bound and closed again: nothing listens there afterwards
    return listener.port();
}

}  // namespace hosttest
