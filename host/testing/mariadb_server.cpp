#include "host/testing/mariadb_server.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "host/testing/postgres_server.h"
#include "host/testing/test_program.h"

namespace signbox::testing {

namespace {

constexpr const char* kInstallProgram = "/usr/bin/mariadb-install-db";
constexpr const char* kServerProgram = "/usr/sbin/mariadbd";

// A port picked as free may be taken before the server binds it.
constexpr int kStartAttempts = 3;

// How long a start may take on a loaded machine before it counts as failed.
constexpr auto kStartTimeout = std::chrono::seconds(60);

// Small logs and buffers: a test server holds next to nothing, and two runs of
// the suite at once should not cost hundreds of megabytes of disk.
const std::vector<std::string>& storageOptions() {
    static const std::vector<std::string> options = {"--innodb-log-file-size=4M", "--innodb-buffer-pool-size=8M",
                                                     "--skip-name-resolve"};
    return options;
}

// The text in single quotes, as a SQL string literal.
std::string sqlString(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string sqlName(const std::string& text) {
    std::string out = "`";
    for (char c : text) {
        if (c == '`') out += '`';
        out += c;
    }
    return out + "`";
}

bool writePrivateFile(const std::string& path, const std::string& content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    return ::close(fd) == 0 && ok;
}

bool fileContains(const std::string& path, const std::string& text) {
    return lastLines(path, 1 << 20).find(text) != std::string::npos;
}

}  // namespace

bool MariaDBServer::isAvailable() {
    return ::access(kInstallProgram, X_OK) == 0 && ::access(kServerProgram, X_OK) == 0;
}

std::unique_ptr<MariaDBServer> MariaDBServer::start(std::string& error) { return start(Options(), error); }

std::string MariaDBServer::subname() const {
    return "//127.0.0.1:" + std::to_string(m_port) + "/" + m_options.database;
}

std::unique_ptr<MariaDBServer> MariaDBServer::start(const Options& options, std::string& error) {
    if (!isAvailable()) {
        error = std::string("MariaDB's server is not installed (no ") + kInstallProgram + " and " + kServerProgram +
                "; Debian's package " + kPackage + ")";
        return nullptr;
    }
    std::unique_ptr<MariaDBServer> server(new MariaDBServer());
    server->m_options = options;
    const std::string dir = makeServerFolder("mariadb", false, error);
    if (dir.empty()) return nullptr;
    server->m_directory = dir;
    const std::string data = dir + "/data";

    // As root the server must be told to stay root; as anybody else it runs
    // as that user, whose name it is given all the same.
    const passwd* account = ::getpwuid(::geteuid());
    const std::string userOption = std::string("--user=") + (account ? account->pw_name : "root");

    // The bootstrap's temporary tables go to the server's own folder: in the
    // shared /tmp, bootstraps running at once lost each other's.
    std::vector<std::string> install = {kInstallProgram, "--no-defaults", "--datadir=" + data, "--tmpdir=" + dir,
                                        userOption, "--auth-root-authentication-method=socket", "--skip-test-db"};
    install.insert(install.end(), storageOptions().begin(), storageOptions().end());
    std::string output;
    if (!runProgram({.arguments = install, .directory = dir}, output)) {
        error = "mariadb-install-db failed: " + output;
        return nullptr;
    }

    // The user and its database, made by the server as it starts; the file is
    // removed as soon as the server is up.
    const std::string initFile = dir + "/init.sql";
    const std::string grantee = sqlString(options.user) + "@'127.0.0.1'";
    if (!writePrivateFile(initFile, "SET NAMES utf8mb4;\n"
                                    "CREATE DATABASE " + sqlName(options.database) + ";\n"
                                    "CREATE USER " + grantee + " IDENTIFIED BY " + sqlString(options.password) + ";\n"
                                    "GRANT ALL ON *.* TO " + grantee + ";\n")) {
        error = "cannot write the initialization file " + initFile;
        return nullptr;
    }

    std::string log;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // A log of each attempt's own, so that one attempt's failure is not
        // read as the next one's.
        log = dir + "/server-" + std::to_string(attempt) + ".log";
        server->m_port = freeLoopbackPort();
        std::vector<std::string> arguments = {kServerProgram, "--no-defaults", "--datadir=" + data, userOption,
                                              "--bind-address=127.0.0.1", "--port=" + std::to_string(server->m_port),
                                              "--socket=" + dir + "/server.sock", "--pid-file=" + dir + "/server.pid",
                                              "--tmpdir=" + dir, "--log-error=" + log, "--init-file=" + initFile};
        arguments.insert(arguments.end(), storageOptions().begin(), storageOptions().end());
        server->m_pid = startProgram({.arguments = arguments, .directory = dir, .logFile = dir + "/output.log"});
        if (server->m_pid < 0) {
            error = std::string("cannot start ") + kServerProgram + ": " + std::strerror(errno);
            return nullptr;
        }
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        while (std::chrono::steady_clock::now() < deadline && !programHasEnded(server->m_pid) &&
               !fileContains(log, "ready for connections"))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (fileContains(log, "ready for connections") && !programHasEnded(server->m_pid)) {
            ::unlink(initFile.c_str());
            return server;
        }
        endProgram(server->m_pid);
        server->m_pid = -1;
        // Another port is tried only when this one was taken.
        if (!fileContains(log, "Address already in use")) break;
    }
    error = "the MariaDB server did not start: " + lastLines(log);
    return nullptr;
}

MariaDBServer::~MariaDBServer() {
    endProgram(m_pid);
    if (!m_directory.empty()) {
        std::error_code error;
        std::filesystem::remove_all(m_directory, error);
    }
}

}  // namespace signbox::testing
