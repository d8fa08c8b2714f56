// Every default driver, in one run, against the two bounds its validations
// are held to:
// - a later validation through the adaptor against a bare warm connect, a
//   Java program's DriverManager.getConnection in a warm JVM (at most 1.5×);
// - the first validation, confirmed one second after the panel shows (the
//   warm-up started when it did), against a later one (at most 2×).
//
// Each figure is taken in fresh processes, this program run again: the
// later validation and the bare connect as the median of 15 connects after 5
// untimed ones, each in a process of its own (a driver with a native
// library, SQLite's, cannot be loaded twice in one); the first validation
// once per process. Every case runs RUNS times (default 7, the environment's
// RUNS), the cases of one repetition taking turns so that a busy machine
// spreads them alike, and the medians are reported. Embedded databases exist
// before the first validation, as a user's do; the servers are throw-away
// ones of the tests' kind on loopback. Class-data archives are off
// (SIGNBOX_CLASS_DATA_ARCHIVE=off), so the figures are those of a cache that
// has none yet.
//
// Run from a Release build: build/release/bench/drivers_bench.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/jdbc/class_path.h"
#include "host/jdbc/connection_check.h"
#include "host/jdbc/jdbc_adaptor.h"
#include "host/jdbc/java_vm.h"
#include "host/jdbc/known_drivers.h"
#include "host/testing/mariadb_server.h"
#include "host/testing/postgres_server.h"
#include "platform/foundation/exception.h"
#include "scratch_folder.h"

extern char** environ;

namespace {

// The plain JDBC program the adaptor is measured against.
constexpr const char* kBareConnectSource = SIGNBOX_SOURCE_DIR "/bench/BareConnect.java";

constexpr int kUntimed = 5;
constexpr int kTimed = 15;

// What a child is told, one line each on its standard input (the password
// among them, never on a command line).
struct Connection {
    std::string driver, subprotocol, subname, user, password;
    std::string url() const { return "jdbc:" + subprotocol + ":" + subname; }
};

std::string readLine() {
    std::string line;
    std::getline(std::cin, line);
    return line;
}

ns::Dictionary dictionaryOf(const Connection& c) {
    return ns::Dictionary{{"protocol", "jdbc"},         {"subprotocol", c.subprotocol}, {"subname", c.subname},
                          {"JDBCDriverName", c.driver}, {"username", c.user},          {"password", c.password}};
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The child: one case, its figure in milliseconds on standard output, or
// "error: ...".
int child(const std::string& kind, const std::string& classes) {
    Connection c{readLine(), readLine(), readLine(), readLine(), readLine()};
    jdbc::JDBCAdaptor adaptor;
    adaptor.setConnectionDictionary(dictionaryOf(c));
    auto validate = [&]() -> std::optional<std::string> {
        try {
            adaptor.assertConnectionDictionaryIsValid();
            return std::nullopt;
        } catch (const ns::Exception& e) {
            return e.reason();
        }
    };
    if (kind == "first") {
        adaptor.prepareForValidation(dictionaryOf(c));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        auto start = Clock::now();
        if (auto failure = validate()) return std::printf("error: %s\n", failure->c_str()), 1;
        std::printf("%.3f\n", millisecondsSince(start));
        return 0;
    }
    if (kind == "later") {
        std::vector<double> times;
        for (int i = 0; i < kUntimed + kTimed; ++i) {
            auto start = Clock::now();
            if (auto failure = validate()) return std::printf("error: %s\n", failure->c_str()), 1;
            if (i >= kUntimed) times.push_back(millisecondsSince(start));
        }
        std::printf("%.3f\n", median(times));
        return 0;
    }
    if (kind == "attached") {
        // The adaptor's check alone, on one thread that stays attached: the
        // later validation less its thread, attachment and hand-off.
        jdbc::ConnectionRequest request;
        request.url = c.url();
        request.driverClassName = c.driver;
        request.username = c.user;
        request.password = c.password;
        std::vector<double> times;
        std::optional<std::string> failure;
        std::optional<std::string> noJava = jdbc::runOnJavaThread([&] {
            for (int i = 0; i < kUntimed + kTimed && !failure; ++i) {
                auto start = Clock::now();
                failure = jdbc::checkConnection(request);
                if (i >= kUntimed) times.push_back(millisecondsSince(start));
            }
        });
        if (noJava) failure = noJava;
        if (failure) return std::printf("error: %s\n", failure->c_str()), 1;
        std::printf("%.3f\n", median(times));
        return 0;
    }
    // The bare program, from a loader of its own over the default archives.
    std::vector<std::string> entries = {classes};
    for (const auto& jar : jdbc::defaultDriverArchives()) entries.push_back(jar);
    const std::vector<std::string> arguments = {c.driver, c.url(), c.user, c.password};
    std::vector<double> times;
    std::string failure;
    std::optional<std::string> noJava = jdbc::runOnJavaThread([&] {
        jdbc::JavaLongCall warm = jdbc::callStaticLongMethod(entries, "BareConnect", "timeConnects", arguments, kUntimed);
        if (!warm.value) {
            failure = warm.failure;
            return;
        }
        for (int i = 0; i < kTimed; ++i) {
            jdbc::JavaLongCall timed = jdbc::callStaticLongMethod(entries, "BareConnect", "timeConnects", arguments, 1);
            if (!timed.value) {
                failure = timed.failure;
                return;
            }
            times.push_back(static_cast<double>(*timed.value) / 1e6);
        }
    });
    if (noJava) failure = *noJava;
    if (!failure.empty()) return std::printf("error: %s\n", failure.c_str()), 1;
    std::printf("%.3f\n", median(times));
    return 0;
}

std::string g_self;

// Runs one case in a fresh process; its figure, or none with `error` set.
std::optional<double> runChild(const std::string& kind, const Connection& c, const std::string& classes,
                               std::string& error) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "SIGNBOX_CLASS_DATA_ARCHIVE=", 27) != 0) environment.emplace_back(*e);
    environment.emplace_back("SIGNBOX_CLASS_DATA_ARCHIVE=off");
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    int input[2], output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) return error = "pipe failed", std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string kindArgument = "--child=" + kind, classesArgument = classes;
    char* argv[] = {g_self.data(), kindArgument.data(), classesArgument.data(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, g_self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    const std::string lines = c.driver + "\n" + c.subprotocol + "\n" + c.subname + "\n" + c.user + "\n" + c.password + "\n";
    if (spawned == 0 && ::write(input[1], lines.data(), lines.size()) < 0) spawned = -1;
    ::close(input[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
    int status = -1;
    if (spawned == 0) ::waitpid(pid, &status, 0);
    double milliseconds = 0;
    if (status != 0 || std::sscanf(text.c_str(), "%lf", &milliseconds) != 1)
        return error = "the child failed: " + text, std::nullopt;
    return milliseconds;
}

// The connection each default driver is measured with, by its class name.
std::map<std::string, Connection> connections(const std::filesystem::path& directory,
                                              const signbox::testing::PostgresServer* postgres,
                                              const signbox::testing::MariaDBServer* mariadb) {
    const std::string d = directory.string();
    std::map<std::string, Connection> all = {
        {"org.h2.Driver", {"org.h2.Driver", "h2", d + "/h2", "sa", ""}},
        // Shut down with its last connection, so that the next process finds
        // it unlocked.
        {"org.hsqldb.jdbc.JDBCDriver", {"org.hsqldb.jdbc.JDBCDriver", "hsqldb", "file:" + d + "/hsqldb;shutdown=true", "SA", ""}},
        {"org.sqlite.JDBC", {"org.sqlite.JDBC", "sqlite", d + "/sqlite.db", "", ""}},
        {"org.apache.derby.jdbc.EmbeddedDriver",
         {"org.apache.derby.jdbc.EmbeddedDriver", "derby", d + "/derby;create=true", "sa", ""}},
    };
    if (postgres)
        all["org.postgresql.Driver"] = {"org.postgresql.Driver", "postgresql", postgres->subname(), postgres->user(),
                                        postgres->password()};
    if (mariadb)
        all["org.mariadb.jdbc.Driver"] = {"org.mariadb.jdbc.Driver", "mariadb", mariadb->subname(), mariadb->user(),
                                          mariadb->password()};
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strncmp(argv[1], "--child=", 8) == 0) return child(argv[1] + 8, argv[2]);
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    const int runs = std::getenv("RUNS") ? std::max(1, std::atoi(std::getenv("RUNS"))) : 7;

    const std::filesystem::path directory = bench::makeScratchFolder("drivers-bench");
    const auto source = directory / "BareConnect.java";
    std::filesystem::copy_file(kBareConnectSource, source, std::filesystem::copy_options::overwrite_existing);
    const std::string classes = (directory / "classes").string(), sourcePath = source.string();
    char* javac[] = {const_cast<char*>("javac"), const_cast<char*>("-d"), const_cast<char*>(classes.c_str()),
                     const_cast<char*>(sourcePath.c_str()), nullptr};
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, "javac", nullptr, nullptr, javac, environ) == 0) ::waitpid(pid, &status, 0);
    if (status != 0) {
        std::fprintf(stderr, "javac could not compile the bare program\n");
        return 1;
    }

    std::string postgresError, mariadbError;
    auto postgres = signbox::testing::PostgresServer::start(postgresError);
    auto mariadb = signbox::testing::MariaDBServer::start(mariadbError);
    const std::map<std::string, Connection> known = connections(directory, postgres.get(), mariadb.get());

    struct Figures {
        std::vector<double> later, attached, bare, first;
        std::string error;
    };
    std::vector<std::pair<const jdbc::KnownDriver*, Figures>> results;
    for (const jdbc::KnownDriver& driver : jdbc::knownDrivers()) results.push_back({&driver, {}});
    for (int run = 0; run < runs; ++run) {
        for (auto& [driver, figures] : results) {
            auto found = known.find(driver->classNames.front());
            if (found == known.end()) {
                figures.error = driver->name == std::string("PostgreSQL") ? postgresError : mariadbError;
                continue;
            }
            // The later validations come first: they make the embedded
            // databases that the first validation then opens.
            for (auto [kind, into] : {std::pair{"later", &figures.later}, {"attached", &figures.attached}, {"bare", &figures.bare},
                                      {"first", &figures.first}}) {
                std::string error;
                if (std::optional<double> ms = runChild(kind, found->second, classes, error))
                    into->push_back(*ms);
                else
                    figures.error = error;
            }
        }
    }

    std::printf("%-18s %9s %9s %9s %7s %14s %7s\n", "driver (ms)", "later", "attached", "bare", "ratio",
                "first after 1s", "ratio");
    for (const auto& [driver, figures] : results) {
        if (!figures.error.empty() && figures.later.empty()) {
            std::printf("%-18s skipped: %s\n", driver->name, figures.error.c_str());
            continue;
        }
        const double later = median(figures.later), bare = median(figures.bare), first = median(figures.first);
        std::printf("%-18s %9.2f %9.2f %9.2f %6.2fx %14.2f %6.2fx%s\n", driver->name, later,
                    median(figures.attached), bare, later / bare, first,
                    first / later, figures.error.empty() ? "" : ("  (" + figures.error + ")").c_str());
    }
    std::printf("(medians of %d runs; bounds: later/bare <= 1.5x, first/later <= 2x)\n", runs);
    mariadb.reset();
    postgres.reset();
    std::error_code error;
    std::filesystem::remove_all(directory, error);
    return 0;
}
