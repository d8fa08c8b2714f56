// The cost of the panel's persistence against the file work underneath it:
// a save shaped like saveToDefaults beside one plain durable write of the
// same bytes, and loading the template set at start-up beside a bare parse.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/malloc_choices.h"
#include "platform/defaults/domain_merge.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/atomic_file.h"
#include "platform/plist/plist.h"

namespace {

constexpr int kTemplates = 10000;
constexpr const char* kDomain = "DQModeler";
constexpr const char* kKey = "JDBC_LOGIN_TEMPLATES";

ns::Dictionary templateRecord(int i) {
    const std::string n = std::to_string(i);
    return ns::Dictionary{{"protocol", "jdbc"},
                          {"subprotocol", "oracle"},
                          {"username", "user" + n},
                          {"password", "pw-" + n + "\"quoted\""},
                          {"JDBCDriverName", "oracle.jdbc.driver.OracleDriver"},
                          {"subname", "thin:@db" + n + ".example.com:1521:ORCL"},
                          {"extraClasspath", "/opt/jdbc/ojdbc8.jar:/opt/jdbc/extra-" + n + ".jar"}};
}

ns::Dictionary templateSet(int templates) {
    ns::Dictionary set;
    set.reserve(templates);
    for (int i = 0; i < templates; ++i) set.setObject(templateRecord(i), "Template " + std::to_string(i));
    return set;
}

// A scratch defaults directory holding the domain with its templates
// (10,000 unless told), on the same disk as the build (not a tmpfs), so that
// flushes cost what they cost on a user's machine.
struct Fixture {
    explicit Fixture(int count = kTemplates) {
        std::string pattern = (std::filesystem::current_path() / "defaults-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        directory = pattern;
        templates = templateSet(count);
        ns::UserDefaults defaults(directory, {"bench"}, kDomain);
        ns::Dictionary domain{{"NSWindow Frame Main", "10 10 800 600"}, {"RecentModels", "(a, b)"}};
        domain.setObject(templates, kKey);
        if (!defaults.setPersistentDomain(domain, kDomain)) std::abort();
        auto read = ns::files::readFile(directory + "/DQModeler.plist");
        if (!read) std::abort();
        bytes = std::move(*read);
    }
    ~Fixture() { std::filesystem::remove_all(directory); }

    std::string directory;
    ns::Dictionary templates;
    std::string bytes;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// One fixture per size, made at its first use and kept for the run.
Fixture& fixtureOf(int templates) {
    static std::map<int, std::unique_ptr<Fixture>> made;
    std::unique_ptr<Fixture>& f = made[templates];
    if (!f) f = std::make_unique<Fixture>(templates);
    return *f;
}

void BM_SaveToDefaults(benchmark::State& state) {
    Fixture& f = fixture();
    ns::UserDefaults defaults(f.directory, {"bench"}, kDomain);
    ns::Dictionary templates = f.templates;
    int edit = 0;
    for (auto _ : state) {
        // The panel changed one template, then saves the whole set.
        ++edit;
        templates.setObject(templateRecord(-edit), "Template " + std::to_string(edit % kTemplates));
        ns::Dictionary domain = defaults.persistentDomainForName(kDomain).value_or(ns::Dictionary{});
        domain.setObject(templates, kKey);
        if (!defaults.setPersistentDomain(std::move(domain), kDomain)) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes.size()));
}
BENCHMARK(BM_SaveToDefaults)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainDurableWrite(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = f.directory + "/Plain.plist";
    for (auto _ : state) {
        if (!ns::files::writeFileAtomically(path, f.bytes, 0600, ns::files::Durability::Sync))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes.size()));
}
BENCHMARK(BM_PlainDurableWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadAtStartup(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // What the panel's init does: a fresh process's defaults, one lookup.
        ns::UserDefaults defaults(f.directory, {"bench"}, kDomain);
        auto set = defaults.dictionaryForKey(kKey);
        if (!set || set->count() != kTemplates) state.SkipWithError("templates missing");
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BM_LoadAtStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareParse(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto parsed = ns::plist::parse(f.bytes);
        if (!parsed) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes.size()));
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->UseRealTime();

// The template store's save, step by step as the panel's saveToDefaults
// takes them (read the domain, merge this panel's changes onto what is
// stored, store the domain, then read it back and compare it with the set in
// memory), against one durable atomic write of the bytes the domain's file
// holds. Both are timed in every iteration, one after the other, so that the
// disk's state and the machine's load weigh on both alike; the "ratio"
// counter is the save's time over the write's, to be at most 1.3.
void BM_TemplateSaveOverDurableWrite(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Fixture& f = fixtureOf(count);
    ns::UserDefaults defaults(f.directory, {"bench"}, kDomain);
    ns::Dictionary asSaved = *defaults.persistentDomainForName(kDomain)->dictionaryForKey(kKey);
    ns::Dictionary inMemory = asSaved;
    const std::string plainPath = f.directory + "/Plain.plist";
    const std::string domainPath = defaults.pathOfPersistentDomain(kDomain);
    using Clock = std::chrono::steady_clock;
    Clock::duration saving{}, writing{};
    int edit = 0;
    for (auto _ : state) {
        // The user changed one template; the panel saves.
        ++edit;
        inMemory.setObject(templateRecord(-edit), "Template " + std::to_string(edit % count));
        const Clock::time_point start = Clock::now();
        std::optional<ns::Dictionary> stored = defaults.persistentDomainForName(kDomain);
        const ns::Dictionary* storedSet = stored ? stored->dictionaryForKey(kKey) : nullptr;
        ns::Dictionary set = ns::defaults::mergeChanges(storedSet ? *storedSet : ns::Dictionary(), asSaved, inMemory, 0);
        ns::Dictionary domain = stored ? std::move(*stored) : ns::Dictionary();
        domain.setObject(std::move(set), kKey);
        if (!defaults.setPersistentDomain(std::move(domain), kDomain)) state.SkipWithError("save failed");
        std::optional<ns::Dictionary> after = defaults.persistentDomainForName(kDomain);
        const ns::Dictionary* afterSet = after ? after->dictionaryForKey(kKey) : nullptr;
        asSaved = afterSet ? *afterSet : ns::Dictionary();
        benchmark::DoNotOptimize(asSaved == inMemory);
        const Clock::time_point saved = Clock::now();
        // The same bytes as the file the save left, written durably.
        state.PauseTiming();
        auto bytes = ns::files::readFile(domainPath);
        state.ResumeTiming();
        if (!bytes) state.SkipWithError("domain file unreadable");
        const Clock::time_point writeStart = Clock::now();
        if (!ns::files::writeFileAtomically(plainPath, *bytes, 0600, ns::files::Durability::Sync))
            state.SkipWithError("write failed");
        writing += Clock::now() - writeStart;
        saving += saved - start;
    }
    state.counters["templates"] = count;
    state.counters["save_ms"] = std::chrono::duration<double, std::milli>(saving).count() / state.iterations();
    state.counters["write_ms"] = std::chrono::duration<double, std::milli>(writing).count() / state.iterations();
    state.counters["ratio"] = writing.count() > 0 ? static_cast<double>(saving.count()) / writing.count() : 0;
}
BENCHMARK(BM_TemplateSaveOverDurableWrite)->Arg(10000)->Arg(100000)->Iterations(20)->Repetitions(3)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The two parts of a save that lie outside the store, measured alone to show
// where a save's time goes: one deep copy (and release) of the domain, which
// value semantics make every hand-over cost, and writing it as text.
void BM_CopyDomain(benchmark::State& state) {
    Fixture& f = fixture();
    ns::UserDefaults defaults(f.directory, {"bench"}, kDomain);
    ns::Dictionary domain = defaults.persistentDomainForName(kDomain).value();
    for (auto _ : state) {
        ns::Dictionary copy = domain;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyDomain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteDomainText(benchmark::State& state) {
    Fixture& f = fixture();
    ns::UserDefaults defaults(f.directory, {"bench"}, kDomain);
    ns::Value domain(defaults.persistentDomainForName(kDomain).value());
    for (auto _ : state) {
        auto text = ns::plist::writeOpenStep(domain);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_WriteDomainText)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a fresh process of this program does when run with "--fresh-read":
// it has the domain in `directory` parsed, read on its main thread or on the
// read-ahead thread while the main thread waits, with the host's malloc
// choices or without, and prints the milliseconds that took. A fresh
// program, not a fork: the cost in question is a thread's heap growing for
// the first time, and a fork of this process inherits the arenas its own
// threads (a large save's writer) have made.
int freshReadMain(const std::string& directory, bool ahead, bool hostMallocChoices) {
    if (hostMallocChoices) host::chooseMallocArenas();
    const auto start = std::chrono::steady_clock::now();
    ns::UserDefaults defaults(directory, {"bench"}, kDomain);
    if (ahead) defaults.readPersistentDomainAhead(kDomain);
    auto domain = defaults.persistentDomainForName(kDomain);
    if (!domain || !domain->dictionaryForKey(kKey)) return 1;
    std::printf("%f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    std::fflush(stdout);
    ::_exit(0);
}

double freshRead(const Fixture& f, bool ahead, bool hostMallocChoices) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        const char* args[] = {"defaults_bench", "--fresh-read", f.directory.c_str(), ahead ? "ahead" : "main",
                              hostMallocChoices ? "host" : "plain", nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(args));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[64];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return -1;
    return std::strtod(out.c_str(), nullptr);
}

// The read ahead against the same read on the main thread, at 100,000
// templates, paired in every iteration; "ratio" is to be about 1. Arg 1
// makes the host's malloc choices, arg 0 shows what they save.
void BM_ReadAheadOverMainThread_100000(benchmark::State& state) {
    Fixture& f = fixtureOf(100000);
    const bool choices = state.range(0) != 0;
    double main = 0, ahead = 0;
    for (auto _ : state) {
        const double onMain = freshRead(f, false, choices);
        const double onThread = freshRead(f, true, choices);
        if (onMain < 0 || onThread < 0) state.SkipWithError("the domain was not read");
        main += onMain;
        ahead += onThread;
    }
    state.counters["main_ms"] = main / static_cast<double>(state.iterations());
    state.counters["ahead_ms"] = ahead / static_cast<double>(state.iterations());
    state.counters["ratio"] = main > 0 ? ahead / main : 0;
}
BENCHMARK(BM_ReadAheadOverMainThread_100000)->Arg(1)->Arg(0)->Iterations(11)->Repetitions(3)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "--fresh-read")
        return freshReadMain(argv[2], std::string_view(argv[3]) == "ahead", std::string_view(argv[4]) == "host");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
