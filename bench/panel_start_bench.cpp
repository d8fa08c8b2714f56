// The panel's start-up on Qt, drawn offscreen: signbox-host run as a whole
// process with a script that cancels the panel as soon as it shows, with an
// empty defaults domain and with 10,000 templates in it. The time is from
// the start of the process to its end, so it holds the first paint, the
// first step played and the exit; the difference between the two domains is
// what the templates cost.
//
// Run from a Release build: build/release/bench/panel_start_bench.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kTemplates = 10000;

struct Home {
    std::filesystem::path path;
    explicit Home(int templates) {
        char pattern[] = "/tmp/signbox-panel-bench-XXXXXX";
        if (::mkdtemp(pattern)) path = pattern;
        std::filesystem::create_directories(path / "Defaults");
        std::ofstream(path / "script") << "click cancelButton\n";
        if (templates == 0) return;
        std::ofstream domain(path / "Defaults/DQModeler.plist");
        domain << "{\n  JDBC_LOGIN_TEMPLATES = {\n";
        for (int i = 0; i < templates; ++i) {
            const std::string n = std::to_string(i);
            domain << "    \"Template " << n << "\" = { protocol = jdbc; subprotocol = oracle; username = user" << n
                   << "; password = \"pw-" << n << "\"; JDBCDriverName = oracle.jdbc.driver.OracleDriver; subname = "
                   << "\"thin:@db" << n << ".example.com:1521:ORCL\"; extraClasspath = \"\"; };\n";
        }
        domain << "  };\n}\n";
    }
    ~Home() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

void startToEnd(benchmark::State& state, int templates) {
    Home home(templates);
    const std::string host = SIGNBOX_BINARY_DIR "/bin/signbox-host";
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("GNUSTEP_USER_DEFAULTS_DIR=", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("XDG_", 0) == 0)
            continue;
        environment.push_back(entry);
    }
    environment.push_back("HOME=" + home.path.string());
    environment.push_back("XDG_DATA_HOME=" + (home.path / "data").string());
    environment.push_back("XDG_CONFIG_HOME=" + (home.path / "config").string());
    environment.push_back("GNUSTEP_USER_DEFAULTS_DIR=" + (home.path / "Defaults").string());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string script = (home.path / "script").string();
    std::vector<std::string> arguments = {host, "--toolkit", "qt", "--no-validate", "--script", script};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            state.SkipWithError("signbox-host cannot be started");
            break;
        }
        int status = -1;
        ::waitpid(pid, &status, 0);
        // Cancelled: exit status 1.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
            state.SkipWithError("signbox-host did not end as cancelled");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void BM_PanelStart_EmptyDomain(benchmark::State& state) { startToEnd(state, 0); }
void BM_PanelStart_10000Templates(benchmark::State& state) { startToEnd(state, kTemplates); }

}  // namespace

BENCHMARK(BM_PanelStart_EmptyDomain)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PanelStart_10000Templates)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
