// The connection path's costs that the user feels, each as a ratio in one
// run (the two kinds of run take turns, so that a change of the machine's
// load falls on both alike):
//
// - Cancel at once: signbox-host on the default H2 form, headless, start to
//   end, with validation (so the panel starts the JVM and warms H2 as it
//   shows) over --no-validate; and the same with a form that names a driver
//   of the user's whose static initializer sleeps 5 s. Target: at most 1.5
//   times --no-validate, or 10 ms more, whichever is larger.
// - Cancel 1 s after the panel shows (the warm-up done), and 250 ms after
//   (under way): this program again, as a host, warms the default H2 driver
//   up as the panel has it do when it shows, and then ends as the host does
//   after Cancel; the time is from that moment to the process's end, with the
//   warm-up over without. The same target. (A host held in its output would
//   hold its JVM's creation too, which flushes standard output.)
// - A local H2 validation after ten attempts abandoned at a silent HSQLDB
//   server, over one with no abandoned attempts before it, in this process.
//   Target: at most 1.5.
//
// Run from a Release build: build/release/bench/connection_path_bench.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/jdbc/java_vm.h"
#include "host/jdbc/jdbc_adaptor.h"
#include "platform/foundation/exception.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "signbox-path-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

// A driver of the user's whose class takes 5 s to initialize, compiled into
// `folder`/classes; the folder, or empty when javac fails.
std::string sleepingDriver(const fs::path& folder) {
    const fs::path source = folder / "SleepingDriver.java";
    std::ofstream(source) << "import java.sql.*;\nimport java.util.Properties;\nimport java.util.logging.Logger;\n"
                             "public class SleepingDriver implements Driver {\n"
                             "    static { try { Thread.sleep(5000); } catch (InterruptedException e) {} }\n"
                             "    public Connection connect(String u, Properties i) { return null; }\n"
                             "    public boolean acceptsURL(String u) { return true; }\n"
                             "    public DriverPropertyInfo[] getPropertyInfo(String u, Properties i) "
                             "{ return new DriverPropertyInfo[0]; }\n"
                             "    public int getMajorVersion() { return 1; }\n"
                             "    public int getMinorVersion() { return 0; }\n"
                             "    public boolean jdbcCompliant() { return false; }\n"
                             "    public Logger getParentLogger() { return null; }\n"
                             "}\n";
    std::string classes = (folder / "classes").string();
    std::vector<std::string> arguments = {"javac", "-nowarn", "-d", classes, source.string()};
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, "javac", &actions, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0 ? classes : std::string();
}

// signbox-host on a home of its own, headless, playing `script`.
class HostRun {
public:
    HostRun(const std::string& script, bool validate, const std::string& connection = {}) {
        fs::create_directories(m_home.path / "Defaults");
        std::ofstream(m_home.path / "script") << script;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("GNUSTEP_USER_DEFAULTS_DIR=", 0) == 0 ||
                entry.rfind("XDG_", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0)
                continue;
            m_environment.push_back(entry);
        }
        m_environment.push_back("HOME=" + m_home.path.string());
        m_environment.push_back("XDG_DATA_HOME=" + (m_home.path / "data").string());
        m_environment.push_back("XDG_CACHE_HOME=" + (m_home.path / "cache").string());
        m_environment.push_back("TMPDIR=" + m_home.path.string());
        m_environment.push_back("GNUSTEP_USER_DEFAULTS_DIR=" + (m_home.path / "Defaults").string());
        m_environment.push_back("SIGNBOX_CLASS_DATA_ARCHIVE=off");
        m_arguments = {SIGNBOX_BINARY_DIR "/bin/signbox-host", "--toolkit", "headless"};
        if (!validate) m_arguments.push_back("--no-validate");
        if (!connection.empty()) {
            std::ofstream(m_home.path / "connection.plist") << connection;
            m_arguments.push_back("--connection");
            m_arguments.push_back((m_home.path / "connection.plist").string());
        }
        m_arguments.push_back("--script");
        m_arguments.push_back((m_home.path / "script").string());
    }

    /// Milliseconds from the start to the end, or none when the host did not
    /// end as cancelled.
    std::optional<double> startToEnd() {
        const auto start = Clock::now();
        pid_t pid = spawn(-1);
        if (pid <= 0) return std::nullopt;
        return ended(pid) ? std::optional<double>(millisecondsSince(start)) : std::nullopt;
    }

private:
    pid_t spawn(int outputFd) {
        std::vector<char*> argv;
        for (auto& a : m_arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : m_environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (outputFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    static bool ended(pid_t pid) {
        int status = -1;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    }

    Folder m_home;
    std::vector<std::string> m_environment;
    std::vector<std::string> m_arguments;
};

// Runs `validating` and `plain` in turns, once per iteration, and reports
// their medians, the ratio and the difference.
using Run = std::function<std::optional<double>()>;

void ratioOfRuns(benchmark::State& state, const Run& validating, const Run& plain) {
    std::vector<double> on, off;
    for (auto _ : state) {
        std::optional<double> a = validating();
        std::optional<double> b = plain();
        if (!a || !b) {
            state.SkipWithError("signbox-host did not end as cancelled");
            return;
        }
        on.push_back(*a);
        off.push_back(*b);
    }
    const double onMedian = median(on), offMedian = median(off);
    state.counters["validate_ms"] = onMedian;
    state.counters["no_validate_ms"] = offMedian;
    state.counters["ratio"] = onMedian / offMedian;
    state.counters["extra_ms"] = onMedian - offMedian;
}

void BM_CancelAtOnce_ValidateOverNoValidate(benchmark::State& state) {
    HostRun validating("click cancelButton\n", true), plain("click cancelButton\n", false);
    ratioOfRuns(state, [&] { return validating.startToEnd(); }, [&] { return plain.startToEnd(); });
}

void BM_CancelAtOnce_SleepingUserDriver_ValidateOverNoValidate(benchmark::State& state) {
    Folder folder;
    const std::string classes = sleepingDriver(folder.path);
    if (classes.empty()) {
        state.SkipWithError("javac cannot compile the sleeping driver");
        return;
    }
    const std::string connection = "{ protocol = jdbc; subprotocol = sleeping; subname = x; JDBCDriverName = "
                                   "SleepingDriver; username = sa; password = \"\"; extraClasspath = \"" +
                                   classes + "\"; }";
    HostRun validating("click cancelButton\n", true, connection), plain("click cancelButton\n", false, connection);
    ratioOfRuns(state, [&] { return validating.startToEnd(); }, [&] { return plain.startToEnd(); });
}

// This program again, as a host would be: with `validate`, the adaptor warms
// the default H2 driver up as the panel has it do when it shows; `endAfter`
// later the process ends as the host's does after Cancel, once the user
// defaults are stored. The milliseconds from that moment to the process's
// end, which the child tells through a pipe.
std::optional<double> endOfChild(bool validate, std::chrono::milliseconds endAfter) {
    Folder home;
    int stamp[2];
    if (::pipe(stamp) != 0) return std::nullopt;
    std::vector<std::string> arguments = {"/proc/self/exe", "--end-after=" + std::to_string(endAfter.count()),
                                          validate ? "--validate" : "--no-validate",
                                          "--stamp-fd=" + std::to_string(stamp[1])};
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "XDG_", 4) != 0) environment.emplace_back(*e);
    environment.push_back("TMPDIR=" + home.path.string());
    environment.push_back("XDG_DATA_HOME=" + (home.path / "data").string());
    environment.push_back("XDG_CACHE_HOME=" + (home.path / "cache").string());
    environment.push_back("SIGNBOX_CLASS_DATA_ARCHIVE=off");
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return std::nullopt;
    ::close(stamp[1]);
    char text[32] = {};
    ssize_t length = ::read(stamp[0], text, sizeof text - 1);
    ::close(stamp[0]);
    int status = -1;
    ::waitpid(pid, &status, 0);
    const auto end = Clock::now().time_since_epoch();
    if (length <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 1) return std::nullopt;
    const double began = std::strtod(text, nullptr);
    return std::chrono::duration<double, std::milli>(end).count() - began;
}

int childMain(bool validate, int endAfterMilliseconds, int stampFd) {
    jdbc::JDBCAdaptor adaptor;
    if (validate)
        adaptor.prepareForValidation(ns::Dictionary{{"protocol", "jdbc"},
                                                    {"subprotocol", "h2"},
                                                    {"subname", std::string(std::getenv("TMPDIR")) + "/user/db"},
                                                    {"JDBCDriverName", "org.h2.Driver"},
                                                    {"username", "sa"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(endAfterMilliseconds));
    const std::string now =
        std::to_string(std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count());
    if (::write(stampFd, now.data(), now.size()) < 0) return 2;
    ::close(stampFd);
    return jdbc::endProcessLeavingJavaVM(1);
}

void endAfter(benchmark::State& state, std::chrono::milliseconds after) {
    ratioOfRuns(state, [after] { return endOfChild(true, after); }, [after] { return endOfChild(false, after); });
}

// The end of the process 1 s after the panel shows (the warm-up done), and
// a quarter of a second after (the warm-up under way, in H2's private
// databases), with the warm-up against without.
void BM_CancelAfter1s_ValidateOverNoValidate(benchmark::State& state) { endAfter(state, std::chrono::seconds(1)); }
void BM_CancelAfter250ms_ValidateOverNoValidate(benchmark::State& state) {
    endAfter(state, std::chrono::milliseconds(250));
}

// A loopback server that accepts and never answers.
class SilentServer {
public:
    SilentServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_fd, 64);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            std::vector<int> held;
            while (!m_stop) {
                pollfd ready{m_fd, POLLIN, 0};
                if (::poll(&ready, 1, 20) > 0) {
                    int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd >= 0) held.push_back(fd);
                }
            }
            for (int fd : held) ::close(fd);
        });
    }
    ~SilentServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::optional<std::string> validationFailure(const ns::Dictionary& dictionary, std::chrono::milliseconds bound) {
    jdbc::JDBCAdaptor::Settings settings;
    settings.timeout = bound;
    jdbc::JDBCAdaptor adaptor(settings);
    adaptor.setConnectionDictionary(dictionary);
    try {
        adaptor.assertConnectionDictionaryIsValid();
        return std::nullopt;
    } catch (const ns::Exception& e) {
        return e.reason();
    }
}

ns::Dictionary dictionary(const std::string& subprotocol, const std::string& subname, const std::string& driver) {
    return ns::Dictionary{{"protocol", "jdbc"},     {"subprotocol", subprotocol}, {"subname", subname},
                          {"JDBCDriverName", driver}, {"username", "sa"},        {"password", ""}};
}

void BM_LocalH2AfterTenAbandonedAttempts_OverNone(benchmark::State& state) {
    Folder folder;
    SilentServer server;
    const ns::Dictionary local = dictionary("h2", (folder.path / "local").string(), "org.h2.Driver");
    const ns::Dictionary silent =
        dictionary("hsqldb", "hsql://127.0.0.1:" + std::to_string(server.port()) + "/db", "org.hsqldb.jdbc.JDBCDriver");
    const std::chrono::milliseconds localBound(10000), silentBound(300);
    // The JVM, both drivers and the local database, made before timing.
    for (int i = 0; i < 5; ++i) (void)validationFailure(local, localBound);
    (void)validationFailure(silent, silentBound);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> after, before;
    for (auto _ : state) {
        auto start = Clock::now();
        if (auto failure = validationFailure(local, localBound)) {
            state.SkipWithError(failure->c_str());
            return;
        }
        before.push_back(millisecondsSince(start));
        for (int i = 0; i < 10; ++i) (void)validationFailure(silent, silentBound);
        start = Clock::now();
        if (auto failure = validationFailure(local, localBound)) {
            state.SkipWithError(failure->c_str());
            return;
        }
        after.push_back(millisecondsSince(start));
        // The abandoned attempts end before the next round's baseline.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    state.counters["after_abandoned_ms"] = median(after);
    state.counters["none_abandoned_ms"] = median(before);
    state.counters["ratio"] = median(after) / median(before);
}

}  // namespace

BENCHMARK(BM_CancelAtOnce_ValidateOverNoValidate)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_CancelAtOnce_SleepingUserDriver_ValidateOverNoValidate)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9)->Repetitions(1);
BENCHMARK(BM_CancelAfter1s_ValidateOverNoValidate)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9)->Repetitions(1);
BENCHMARK(BM_CancelAfter250ms_ValidateOverNoValidate)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(9)->Repetitions(1);
BENCHMARK(BM_LocalH2AfterTenAbandonedAttempts_OverNone)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(1);

int main(int argc, char** argv) {
    // A child of endOfChild: --end-after=MS --validate|--no-validate --stamp-fd=N.
    if (argc == 4 && std::strncmp(argv[1], "--end-after=", 12) == 0)
        return childMain(std::strcmp(argv[2], "--validate") == 0, std::atoi(argv[1] + 12), std::atoi(argv[3] + 11));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
