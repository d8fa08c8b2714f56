// Panels that start together: N signbox-host processes started at once in one
// home, each adding a template, renaming one of its own and deleting another,
// as N users' windows (or one user's, opened twice) would. A round is wrong
// when the stored set afterwards is not what the N panels' edits make of it
// together: a template missing, or a deleted one back. The figure is the
// count of wrong rounds, which is to be 0 at every N.
//
// Run from a Release build: build/release/bench/panel_race_bench. Each
// benchmark plays SIGNBOX_RACE_ROUNDS rounds (100 unless set); SIGNBOX_HOST
// times another signbox-host.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/plist.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Templates besides the panels' own, so that reading the set takes about as
// long as a user's set of some hundreds does.
constexpr int kOtherTemplates = 500;

int roundsWanted() {
    const char* text = std::getenv("SIGNBOX_RACE_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 100;
}

std::string hostProgram() {
    const char* host = std::getenv("SIGNBOX_HOST");
    return host && *host ? host : SIGNBOX_BINARY_DIR "/bin/signbox-host";
}

std::string own(const char* what, int panel) { return std::string(what) + " " + std::to_string(panel); }

// A home of its own per round, removed with everything in it.
struct Home {
    fs::path path;
    Home() {
        std::string pattern = (fs::temp_directory_path() / "signbox-race-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Home() {
        std::error_code error;
        if (!path.empty()) fs::remove_all(path, error);
    }
};

void writeDomain(const fs::path& file, int panels) {
    std::ofstream domain(file, std::ios::trunc);
    domain << "{\n  JDBC_LOGIN_TEMPLATES = {\n";
    auto record = [&](const std::string& name) {
        domain << "    \"" << name << "\" = { protocol = jdbc; subprotocol = h2; username = sa; password = \"\"; "
               << "JDBCDriverName = org.h2.Driver; subname = \"mem:" << name << "\"; };\n";
    };
    for (int i = 0; i < kOtherTemplates; ++i) record(own("Other", i));
    for (int p = 0; p < panels; ++p) {
        record(own("Renamed from", p));
        record(own("Deleted", p));
    }
    domain << "  };\n}\n";
}

// The user's steps of panel `p`: a new template, a rename and a deletion,
// each saved at once.
void writeScript(const fs::path& file, int p) {
    std::ofstream script(file, std::ios::trunc);
    script << "click newButton\n"
           << "type templateNameField \"" << own("Added", p) << "\"\n"
           << "enter templateNameField\nanswer alert default\n"
           << "choose templatePopup \"" << own("Renamed from", p) << "\"\n"
           << "type templateNameField \"" << own("Renamed to", p) << "\"\n"
           << "enter templateNameField\nanswer alert default\n"
           << "choose templatePopup \"" << own("Deleted", p) << "\"\n"
           << "click deleteButton\n"
           << "click cancelButton\n";
}

// What is wrong with the stored set after a round; empty when nothing is.
std::string checkRound(const fs::path& domainFile, int panels) {
    auto read = ns::plist::dictionaryWithContentsOfFile(domainFile.string());
    if (!read) return "the domain does not read: " + read.error.message;
    const ns::Dictionary* set = read.value->dictionaryForKey("JDBC_LOGIN_TEMPLATES");
    if (!set) return "no template set";
    for (int i = 0; i < kOtherTemplates; ++i)
        if (!set->contains(own("Other", i))) return "lost " + own("Other", i);
    for (int p = 0; p < panels; ++p) {
        if (!set->contains(own("Added", p))) return "lost " + own("Added", p);
        if (!set->contains(own("Renamed to", p))) return "lost " + own("Renamed to", p);
        if (set->contains(own("Renamed from", p))) return "kept " + own("Renamed from", p);
        if (set->contains(own("Deleted", p))) return "kept " + own("Deleted", p);
    }
    const std::size_t expected = kOtherTemplates + 2u * static_cast<std::size_t>(panels);
    if (set->count() != expected)
        return std::to_string(set->count()) + " templates instead of " + std::to_string(expected);
    return {};
}

// One round: a fresh home, N hosts started at once, the set checked. An
// error when a host did not run to its end; else `wrong` says what was wrong
// with the round, or is empty.
std::optional<std::string> playRound(int panels, std::string& wrong) {
    Home home;
    if (home.path.empty()) return "no temporary folder";
    fs::create_directories(home.path / "Defaults");
    const fs::path domainFile = home.path / "Defaults/DQModeler.plist";
    writeDomain(domainFile, panels);

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("GNUSTEP_USER_DEFAULTS_DIR=", 0) == 0 ||
            entry.rfind("XDG_", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_", 0) == 0)
            continue;
        environment.push_back(entry);
    }
    environment.push_back("HOME=" + home.path.string());
    environment.push_back("XDG_DATA_HOME=" + (home.path / "data").string());
    environment.push_back("XDG_CACHE_HOME=" + (home.path / "cache").string());
    environment.push_back("GNUSTEP_USER_DEFAULTS_DIR=" + (home.path / "Defaults").string());
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::string host = hostProgram();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> scripts;
    for (int p = 0; p < panels; ++p) {
        scripts.push_back((home.path / ("panel-" + std::to_string(p) + ".script")).string());
        writeScript(scripts.back(), p);
    }
    // Every script is written before the first host starts, so that the
    // hosts start as close together as spawning allows.
    std::vector<pid_t> pids;
    std::optional<std::string> error;
    for (int p = 0; p < panels; ++p) {
        std::vector<std::string> arguments{host, "--toolkit", "headless", "--no-validate", "--script", scripts[p]};
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            error = host + " cannot be started";
            break;
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = -1;
        ::waitpid(pid, &status, 0);
        // The script cancels the panel: exit status 1.
        if (!error && (!WIFEXITED(status) || WEXITSTATUS(status) != 1))
            error = "signbox-host did not end as cancelled (status " + std::to_string(status) + ")";
    }
    posix_spawn_file_actions_destroy(&actions);
    if (error) return error;
    wrong = checkRound(domainFile, panels);
    return std::nullopt;
}

void BM_PanelsStartTogether(benchmark::State& state) {
    const int panels = static_cast<int>(state.range(0));
    const int rounds = roundsWanted();
    int wrongRounds = 0;
    std::string firstWrong;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            std::string wrong;
            if (auto error = playRound(panels, wrong)) {
                state.SkipWithError(error->c_str());
                return;
            }
            if (wrong.empty()) continue;
            ++wrongRounds;
            if (firstWrong.empty()) firstWrong = wrong;
        }
    }
    state.counters["rounds"] = rounds;
    state.counters["wrong_rounds"] = wrongRounds;
    // What the first wrong round showed, for whoever looks into it.
    if (!firstWrong.empty()) state.SetLabel("first wrong: " + firstWrong);
}

}  // namespace

BENCHMARK(BM_PanelsStartTogether)->Arg(2)->Arg(8)->Arg(32)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
