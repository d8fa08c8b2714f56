// The panel's start-up on Qt, drawn offscreen: signbox-host run as a whole
// process with a script that cancels the panel as soon as it shows, with an
// empty defaults domain and with 10,000 templates in it. The time is from
// the start of the process to its end, so it holds the first paint, the
// first step played and the exit; the difference between the two domains is
// what the templates cost. BM_PanelStart_TemplatesOverEmpty reports that as
// a ratio, which the start-up with 10,000 templates is to keep at 1.3 or
// below.
//
// Run from a Release build: build/release/bench/panel_start_bench.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "template_domain.h"
#include "scratch_folder.h"

extern char** environ;


namespace {

constexpr int kTemplates = 10000;

struct Home {
    std::filesystem::path path;
    explicit Home(int templates) {
        path = bench::makeScratchFolder("panel-bench");
        std::filesystem::create_directories(path / "Defaults");
        std::ofstream(path / "script") << "click cancelButton\n";
        if (templates == 0) return;
        bench::writeTemplateDomain(path / "Defaults/DQModeler.plist", templates);
    }
    ~Home() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

// One signbox-host run, start to end, on a home of its own.
class HostRun {
public:
    explicit HostRun(int templates, std::string toolkit = "qt") : m_home(templates) {
        m_host = SIGNBOX_BINARY_DIR "/bin/signbox-host";
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("GNUSTEP_USER_DEFAULTS_DIR=", 0) == 0 ||
                entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("XDG_", 0) == 0)
                continue;
            m_environment.push_back(entry);
        }
        m_environment.push_back("HOME=" + m_home.path.string());
        m_environment.push_back("XDG_DATA_HOME=" + (m_home.path / "data").string());
        m_environment.push_back("XDG_CONFIG_HOME=" + (m_home.path / "config").string());
        // Without one Qt makes a runtime folder of its own in TMPDIR and
        // leaves it there.
        std::filesystem::create_directory(m_home.path / "runtime");
        std::filesystem::permissions(m_home.path / "runtime", std::filesystem::perms::owner_all);
        m_environment.push_back("XDG_RUNTIME_DIR=" + (m_home.path / "runtime").string());
        m_environment.push_back("GNUSTEP_USER_DEFAULTS_DIR=" + (m_home.path / "Defaults").string());
        m_environment.push_back("QT_QPA_PLATFORM=offscreen");
        for (auto& entry : m_environment) m_envp.push_back(entry.data());
        m_envp.push_back(nullptr);
        m_arguments = {m_host, "--toolkit", toolkit, "--no-validate", "--script", (m_home.path / "script").string()};
        for (auto& argument : m_arguments) m_argv.push_back(argument.data());
        m_argv.push_back(nullptr);
        posix_spawn_file_actions_init(&m_actions);
        posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&m_actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    ~HostRun() { posix_spawn_file_actions_destroy(&m_actions); }
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;

    /// Runs the host once; the error that kept it from ending as cancelled,
    /// or none.
    std::optional<std::string> run() {
        pid_t pid = 0;
        if (posix_spawn(&pid, m_host.c_str(), &m_actions, nullptr, m_argv.data(), m_envp.data()) != 0)
            return "signbox-host cannot be started";
        int status = -1;
        ::waitpid(pid, &status, 0);
        // Cancelled: exit status 1.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) return "signbox-host did not end as cancelled";
        return std::nullopt;
    }

    /// Milliseconds of one run, or the error.
    std::optional<std::string> timedRun(double& milliseconds) {
        const auto start = std::chrono::steady_clock::now();
        std::optional<std::string> error = run();
        milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return error;
    }

    /// The domain file the host reads.
    std::string domainFile() const { return (m_home.path / "Defaults/DQModeler.plist").string(); }

private:
    Home m_home;
    std::string m_host;
    std::vector<std::string> m_environment;
    std::vector<char*> m_envp;
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    posix_spawn_file_actions_t m_actions;
};

void startToEnd(benchmark::State& state, int templates) {
    HostRun host(templates);
    for (auto _ : state) {
        if (auto error = host.run()) {
            state.SkipWithError(error->c_str());
            break;
        }
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_PanelStart_EmptyDomain(benchmark::State& state) { startToEnd(state, 0); }
void BM_PanelStart_10000Templates(benchmark::State& state) { startToEnd(state, kTemplates); }

// The goal in one figure: the median run with 10,000 templates over the
// median run with an empty domain. The two kinds of run take turns, so that
// a change of the machine's load falls on both alike.
void BM_PanelStart_TemplatesOverEmpty(benchmark::State& state) {
    HostRun empty(0);
    HostRun full(kTemplates);
    std::vector<double> emptyTimes;
    std::vector<double> fullTimes;
    for (auto _ : state) {
        double a = 0;
        double b = 0;
        std::optional<std::string> error = empty.timedRun(a);
        if (!error) error = full.timedRun(b);
        if (error) {
            state.SkipWithError(error->c_str());
            return;
        }
        emptyTimes.push_back(a);
        fullTimes.push_back(b);
    }
    const double emptyMedian = median(emptyTimes);
    const double fullMedian = median(fullTimes);
    state.counters["empty_ms"] = emptyMedian;
    state.counters["templates_ms"] = fullMedian;
    state.counters["ratio"] = fullMedian / emptyMedian;
}

// Milliseconds of one `pltool lint FILE`, or the error.
std::optional<std::string> timedLint(const std::string& file, double& milliseconds) {
    const std::string tool = SIGNBOX_BINARY_DIR "/bin/pltool";
    std::vector<std::string> arguments{tool, "lint", file};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return "pltool cannot be started";
    int status = -1;
    ::waitpid(pid, &status, 0);
    milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "pltool lint failed";
    return std::nullopt;
}

// The read ahead at scale: a headless start with 100,000 templates over
// `pltool lint` of the same domain file, which reads and parses it on its
// main thread. The two take turns, as above.
void BM_HeadlessStart_100000TemplatesOverLint(benchmark::State& state) {
    HostRun host(100000, "headless");
    std::vector<double> hostTimes;
    std::vector<double> lintTimes;
    for (auto _ : state) {
        double a = 0;
        double b = 0;
        std::optional<std::string> error = host.timedRun(a);
        if (!error) error = timedLint(host.domainFile(), b);
        if (error) {
            state.SkipWithError(error->c_str());
            return;
        }
        hostTimes.push_back(a);
        lintTimes.push_back(b);
    }
    const double hostMedian = median(hostTimes);
    const double lintMedian = median(lintTimes);
    state.counters["host_ms"] = hostMedian;
    state.counters["lint_ms"] = lintMedian;
    state.counters["ratio"] = hostMedian / lintMedian;
}

}  // namespace

BENCHMARK(BM_PanelStart_EmptyDomain)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PanelStart_10000Templates)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);
// Each iteration is one run of each kind; the counters are the medians of
// one repetition's runs, and the aggregates their medians over repetitions.
BENCHMARK(BM_PanelStart_TemplatesOverEmpty)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(21)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK(BM_HeadlessStart_100000TemplatesOverLint)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(11)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
