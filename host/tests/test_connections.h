// Connections for the host's validation tests: a connection file's text, and
// loopback ports where nothing answers.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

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

private:
    int m_fd = -1;
    int m_port = 0;
};

inline int closedLoopbackPort() {
    SilentListener listener;  // bound and closed again: nothing listens there afterwards
    return listener.port();
}

}  // namespace hosttest
