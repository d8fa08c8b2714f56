// A throw-away PostgreSQL server for tests: a cluster made with initdb in a
// temporary directory, listening on a free port of 127.0.0.1 only, with one
// user who logs in with a password (scram-sha-256). Stopped and removed when
// the object goes.
//
// PostgreSQL refuses to run as root, and tests run as root in CI: then the
// server's programs run as `nobody`, which owns the temporary directory. The
// password reaches initdb in a file of mode 0600, never on a command line.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace signbox::testing {

class PostgresServer {
public:
    struct Options {
        std::string user = "signbox";
        /// Not only ASCII, so that tests see a password pass through intact: a
        /// Latin letter and a character outside the Basic Multilingual Plane
        /// that SASLprep allows (U+20000; an emoji is refused by the driver).
        std::string password = "s\u00efgn-box \U00020000 42";
        /// The server's programs (initdb, pg_ctl).
        std::string binDirectory = "/usr/lib/postgresql/15/bin";
    };

    /// Starts a server; null with `error` set when it cannot (PostgreSQL not
    /// installed, initdb or start failed: the server's log is quoted).
    static std::unique_ptr<PostgresServer> start(const Options& options, std::string& error);
    static std::unique_ptr<PostgresServer> start(std::string& error);
    /// Whether the server's programs are installed.
    static bool isAvailable(const Options& options);
    static bool isAvailable();

    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    int port() const { return m_port; }
    const std::string& user() const { return m_options.user; }
    const std::string& password() const { return m_options.password; }
    /// The JDBC subname of the "postgres" database: "//127.0.0.1:PORT/postgres".
    std::string subname() const;
    /// "jdbc:postgresql:" followed by the subname.
    std::string url() const { return "jdbc:postgresql:" + subname(); }
    /// The temporary directory holding the cluster and its log.
    const std::string& directory() const { return m_directory; }

    /// Stops the server now (the destructor does it otherwise); idempotent.
    void stop();

private:
    PostgresServer() = default;
    bool run(const std::vector<std::string>& arguments, std::string& output) const;

    Options m_options;
    std::string m_directory;
    int m_port = 0;
    bool m_running = false;
    bool m_dropPrivileges = false;
};

/// A free TCP port on 127.0.0.1 at the time of the call.
int freeLoopbackPort();

}  // namespace signbox::testing
