// A throw-away MariaDB server for tests: a data folder made with
// mariadb-install-db in a temporary directory, a socket in that directory and
// a free port of 127.0.0.1 only, and one user who logs in with a password.
// The system's own server, if one runs, is never used: no option file is
// read. Stopped and removed when the object goes.
//
// The server refuses to run as root unless told to: as root it is told so
// (--user=root); as another user it runs as that user. The password reaches
// the server in an initialization file of mode 0600, removed once the server
// is up, never on a command line.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace signbox::testing {

class MariaDBServer {
public:
    /// The Debian package that holds the server's programs.
    static constexpr const char* kPackage = "mariadb-server";

    struct Options {
        std::string user = "signbox";
        /// Not only ASCII, so that tests see a password pass through intact.
        std::string password = "s\u00efgn-box \u00e9t\u00e9 42";
        /// Made empty for the user, who may use no other.
        std::string database = "signbox";
    };

    /// Starts a server; null with `error` set when it cannot (not installed,
    /// the data folder or the start failed: the server's log is quoted).
    static std::unique_ptr<MariaDBServer> start(const Options& options, std::string& error);
    static std::unique_ptr<MariaDBServer> start(std::string& error);
    /// Whether the server's programs are installed.
    static bool isAvailable();

    ~MariaDBServer();
    MariaDBServer(const MariaDBServer&) = delete;
    MariaDBServer& operator=(const MariaDBServer&) = delete;

    int port() const { return m_port; }
    const std::string& user() const { return m_options.user; }
    const std::string& password() const { return m_options.password; }
    const std::string& database() const { return m_options.database; }
    /// The JDBC subname of the user's database: "//127.0.0.1:PORT/DATABASE".
    std::string subname() const;

private:
    MariaDBServer() = default;

    Options m_options;
    std::string m_directory;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace signbox::testing
