/*
 * Runs a private PostgreSQL cluster for tests: start() makes a folder, has initdb fill it,
 * replaces the access rules and lets pg_ctl start the server on a free loopback port. The object
 * owns the folder as soon as it is made, so an early return leaves its removal to the destructor.
 * Both programs go through run(), which switches to nobody when the tests run as root, because
 * PostgreSQL refuses to run as root. m_running is set only once pg_ctl reports success, and stop()
 * does nothing without it.
 */
#include "host/testing/postgres_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "host/testing/test_program.h"

namespace signbox::testing {

namespace {

// Every program the fixture runs is killed after this long, so a wedged
// initdb or pg_ctl cannot hang a test run.
constexpr auto kProgramTimeout = std::chrono::seconds(120);

// A port picked as free may be taken before the server binds it.
constexpr int kStartAttempts = 3;

bool writeFile(const std::string& path, const std::string& content, std::ios::openmode mode) {
    std::ofstream out(path, mode);
    out << content;
    // The flush brings out write errors still hidden in the buffer; a file that did not open gives
    // false here too.
    return static_cast<bool>(out.flush());
}

}  // namespace

// Binds to port 0 so that the kernel picks a free port, then reads the choice back with
// getsockname. The result is 0 when a call fails. Nothing reserves the port once the socket is
// closed.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool PostgresServer::isAvailable(const Options& options) {
    return ::access((options.binDirectory + "/initdb").c_str(), X_OK) == 0 &&
           ::access((options.binDirectory + "/pg_ctl").c_str(), X_OK) == 0;
}

bool PostgresServer::isAvailable() { return isAvailable(Options()); }

std::unique_ptr<PostgresServer> PostgresServer::start(std::string& error) { return start(Options(), error); }

std::string PostgresServer::subname() const { return "//127.0.0.1:" + std::to_string(m_port) + "/postgres"; }

bool PostgresServer::run(const std::vector<std::string>& arguments, std::string& output) const {
    return runProgram({.arguments = arguments, .directory = m_directory, .asNobody = m_dropPrivileges}, output,
                      kProgramTimeout);
}

std::unique_ptr<PostgresServer> PostgresServer::start(const Options& options, std::string& error) {
    if (!isAvailable(options)) {
        error = "PostgreSQL is not installed (no initdb and pg_ctl in " + options.binDirectory + ")";
        return nullptr;
    }
    std::unique_ptr<PostgresServer> server(new PostgresServer());
    server->m_options = options;
    server->m_dropPrivileges = ::geteuid() == 0;

    server->m_directory = makeServerFolder("pg", server->m_dropPrivileges, error);
    if (server->m_directory.empty()) return nullptr;
    // initdb, running as nobody, has to create the data folder in here, so nobody must own the
    // directory first.
    if (server->m_dropPrivileges && ::chown(server->m_directory.c_str(), kNobodyUid, kNobodyGid) != 0) {
        error = std::string("chown of the temporary directory: ") + std::strerror(errno);
        return nullptr;
    }

    const std::string dir = server->m_directory;
    const std::string passwordFile = dir + "/pwfile";
    {
        // Mode 0600 from the moment of creation keeps the password from other users, and O_EXCL
        // refuses a file that already exists.
        int fd = ::open(passwordFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool ok = fd >= 0;
        std::string line = options.password + "\n";
        ok = ok && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        // With mode 0600 only the owner can read the file, so it must belong to nobody before
        // initdb opens it.
        if (ok && server->m_dropPrivileges) ok = ::fchown(fd, kNobodyUid, kNobodyGid) == 0;
        if (fd >= 0) ::close(fd);
        if (!ok) {
            error = "cannot write the password file " + passwordFile;
            return nullptr;
        }
    }

    const std::string bin = options.binDirectory;
    const std::string data = dir + "/data";
    std::string output;
    bool made = server->run({bin + "/initdb", "-D", data, "-U", options.user, "--pwfile=" + passwordFile,
                             "--auth=scram-sha-256", "--encoding=UTF8", "--locale=C", "--no-sync", "--no-instructions"},
                            output);
    ::unlink(passwordFile.c_str());
    if (!made) {
        error = "initdb failed: " + output;
        return nullptr;
    }

    // Only TCP on the loopback address, and only with a password.
    if (!writeFile(data + "/pg_hba.conf", "host all all 127.0.0.1/32 scram-sha-256\n", std::ios::trunc)) {
        error = "cannot write pg_hba.conf";
        return nullptr;
    }
    const std::string log = dir + "/server.log";
    // Any failed start leads to another try with a newly picked port, whatever the cause, up to
    // three in all.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        server->m_port = freeLoopbackPort();
        // Later settings win, so each attempt's port overrides the last.
        std::string settings = "listen_addresses = '127.0.0.1'\nport = " + std::to_string(server->m_port) +
                               "\nunix_socket_directories = '" + dir +
                               "'\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                               "max_connections = 20\nshared_buffers = 16MB\n";
        // Appended, so that the settings initdb wrote stay in force unless a line here overrides
        // them.
        if (!writeFile(data + "/postgresql.conf", settings, std::ios::app)) {
            error = "cannot write postgresql.conf";
            return nullptr;
        }
        output.clear();
        // With -w pg_ctl returns once the server is ready or 60 seconds have passed. That is
        // inside the 120 seconds run() allows, so pg_ctl can report its own failure before it
        // would be killed.
        if (server->run({bin + "/pg_ctl", "-D", data, "-l", log, "-w", "-t", "60", "-s", "start"}, output)) {
            server->m_running = true;
            return server;
        }
    }
    error = "the PostgreSQL server did not start: " + output + "\n" + lastLines(log);
    return nullptr;
}

void PostgresServer::stop() {
    if (m_running) {
        std::string output;
        // An immediate stop skips the shutdown checkpoint, which is of no use for data about to be
        // deleted.
        run({m_options.binDirectory + "/pg_ctl", "-D", m_directory + "/data", "-m", "immediate", "-w", "-t", "30",
             "-s", "stop"},
            output);
        m_running = false;
    }
}

PostgresServer::~PostgresServer() {
    // The server must be down before its files are removed. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    stop();
    if (!m_directory.empty()) {
        std::error_code error;
        std::filesystem::remove_all(m_directory, error);
    }
}

}  // namespace signbox::testing
