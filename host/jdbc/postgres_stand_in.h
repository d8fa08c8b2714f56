// A stand-in for a PostgreSQL server on a loopback port, for the warm-up:
// it speaks enough of the frontend/backend protocol (version 3) for the
// driver's connect to run its whole course, so that the user's first Connect
// to a real server finds that code loaded and compiled. It holds no data and
// runs nothing it is sent. No JNI: the driver reaches it over TCP.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace jdbc {

class PostgresStandIn {
public:
    /// Logging in as this user goes through a SCRAM-SHA-256 exchange that
    /// ends in "password authentication failed": the driver hashes the
    /// password as it does for a real server. Any other user is let in at
    /// once, and the session answers what a connect sends (setting up, an
    /// empty query, closing).
    static constexpr const char* kPasswordUser = "warm-up-password";

    /// Listens on a free port of 127.0.0.1 and serves connections, one at a
    /// time, on a thread of its own until destroyed, or until `stop` (when
    /// given) turns true: then the connection being served and those waiting
    /// are dropped at once, so that a driver talking to it returns. port() is
    /// 0 when no port could be had.
    explicit PostgresStandIn(const std::atomic<bool>* stop = nullptr);
    ~PostgresStandIn();
    PostgresStandIn(const PostgresStandIn&) = delete;
    PostgresStandIn& operator=(const PostgresStandIn&) = delete;

    int port() const { return m_port; }
    /// jdbc:postgresql://127.0.0.1:<port>/warm-up
    std::string url() const;
    /// How many connections were let in or had their password login refused.
    int served() const { return m_served; }

private:
    void serve();
    void serveConnection(int fd);

    bool stopping() const { return m_stopping || (m_stop && *m_stop); }

    int m_listener = -1;
    int m_port = 0;
    const std::atomic<bool>* m_stop;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_served{0};
    std::thread m_thread;
};

}  // namespace jdbc
