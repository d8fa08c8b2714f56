// What a validation costs: starting the in-process JVM, first and later
// validations against an embedded H2 database and a PostgreSQL server, the
// same connect done by a plain Java program in the warm JVM, and a JVM
// started per validation (a `java` process each time).
//
// The first validation as the panel runs it, which warms the driver up when
// it shows, is timed in a fresh process each time, seven times (this program
// run again with --first-validation=...): without a warm-up, confirmed at
// once after the panel shows, and confirmed one second after it; each of
// them without and then with a class-data archive, which this program makes
// first, in a private cache folder, with the archiver the host starts (and
// waits for it). The JVM's creation alone is timed the same way, without and
// with one, and the very first validation, confirmed at once, which starts
// the archiver beside it on an empty cache folder as the host's first does. The fresh processes report their resident memory once the
// validation and the warm-up are done: the host at idle.
//
// Run from a Release build: build/jdbc-release/bench/jdbc_bench. The JVM
// can start only once per process, so the one-shot benchmarks come first
// and are not meant to be filtered apart. The steady-state benchmarks run five
// times and report their median, since a busy machine spreads single runs.
// Times are wall-clock: the benchmark's own thread mostly waits for others.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "host/jdbc/class_data_archive.h"
#include "host/jdbc/class_path.h"
#include "host/jdbc/connection_check.h"
#include "host/jdbc/java_vm.h"
#include "host/jdbc/jdbc_adaptor.h"
#include "host/jdbc/warm_up.h"
#include "host/testing/postgres_server.h"
#include "platform/foundation/exception.h"
#include "scratch_folder.h"

extern char** environ;

namespace {

// The plain JDBC program the adaptor is measured against.
constexpr const char* kBareConnectSource = SIGNBOX_SOURCE_DIR "/bench/BareConnect.java";

struct Setup {
    std::filesystem::path directory;
    std::unique_ptr<signbox::testing::PostgresServer> postgres;
    std::string postgresError;
    bool compiled = false;
    std::string classPath;  // the bare program and the default drivers
    bool archived = false;  // the class-data archive was made
};
Setup* g_setup = nullptr;

std::string h2Subname(const char* name) { return (g_setup->directory / name).string(); }

ns::Dictionary h2Dictionary() {
    return ns::Dictionary{{"protocol", "jdbc"},          {"subprotocol", "h2"}, {"subname", h2Subname("adaptor")},
                          {"JDBCDriverName", "org.h2.Driver"}, {"username", "sa"},  {"password", ""}};
}

ns::Dictionary postgresDictionary() {
    auto& pg = *g_setup->postgres;
    return ns::Dictionary{{"protocol", "jdbc"},      {"subprotocol", "postgresql"},       {"subname", pg.subname()},
                          {"JDBCDriverName", "org.postgresql.Driver"}, {"username", pg.user()}, {"password", pg.password()}};
}

// One validation through the adaptor, as the panel runs it.
bool validate(const ns::Dictionary& dictionary, benchmark::State& state) {
    jdbc::JDBCAdaptor adaptor;
    adaptor.setConnectionDictionary(dictionary);
    try {
        adaptor.assertConnectionDictionaryIsValid();
        return true;
    } catch (const ns::Exception& e) {
        state.SkipWithError(e.reason().c_str());
        return false;
    }
}

double residentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_JvmStart(benchmark::State& state) {
    if (jdbc::javaVMIsRunning()) {
        state.SkipWithError("the JVM already runs; run the whole benchmark");
        return;
    }
    double before = residentMiB();
    for (auto _ : state) {
        if (std::optional<std::string> failure = jdbc::runOnJavaThread([] {})) state.SkipWithError(failure->c_str());
    }
    state.counters["resident_MiB_added"] = residentMiB() - before;
}

void BM_FirstValidation_H2(benchmark::State& state) {
    for (auto _ : state) validate(h2Dictionary(), state);
}

void BM_FirstValidation_PostgreSQL(benchmark::State& state) {
    if (!g_setup->postgres) return state.SkipWithError(g_setup->postgresError.c_str());
    for (auto _ : state) validate(postgresDictionary(), state);
}

void BM_LaterValidation_H2(benchmark::State& state) {
    for (auto _ : state)
        if (!validate(h2Dictionary(), state)) break;
}

void BM_LaterValidation_PostgreSQL(benchmark::State& state) {
    if (!g_setup->postgres) return state.SkipWithError(g_setup->postgresError.c_str());
    for (auto _ : state)
        if (!validate(postgresDictionary(), state)) break;
    state.counters["resident_MiB"] = residentMiB();
}

// The adaptor's JNI sequence alone, on one thread that stays attached: the
// later validation less its own thread, attachment and hand-off.
void checkOnAttachedThread(benchmark::State& state, const ns::Dictionary& dictionary) {
    jdbc::ConnectionRequest request;
    request.url = jdbc::JDBCAdaptor::connectionURL(dictionary);
    request.driverClassName = *dictionary.stringForKey("JDBCDriverName");
    request.username = *dictionary.stringForKey("username");
    request.password = *dictionary.stringForKey("password");
    std::optional<std::string> failure = jdbc::runOnJavaThread([&] {
        for (auto _ : state) {
            if (auto reason = jdbc::checkConnection(request)) {
                state.SkipWithError(reason->c_str());
                break;
            }
        }
    });
    if (failure) state.SkipWithError(failure->c_str());
}

void BM_CheckOnAttachedThread_H2(benchmark::State& state) { checkOnAttachedThread(state, h2Dictionary()); }

void BM_CheckOnAttachedThread_PostgreSQL(benchmark::State& state) {
    if (!g_setup->postgres) return state.SkipWithError(g_setup->postgresError.c_str());
    checkOnAttachedThread(state, postgresDictionary());
}

// DriverManager.getConnection from a class loaded with the drivers, timed
// inside the JVM: what a Java program that is already running pays.
void bareWarmConnect(benchmark::State& state, const std::string& driver, const std::string& url, const std::string& user,
                     const std::string& password) {
    if (!g_setup->compiled) return state.SkipWithError("javac could not compile the bare program");
    std::vector<std::string> entries = {(g_setup->directory / "classes").string()};
    for (const auto& jar : jdbc::defaultDriverArchives()) entries.push_back(jar);
    const std::vector<std::string> arguments = {driver, url, user, password};
    std::optional<std::string> failure = jdbc::runOnJavaThread([&] {
        // Warm up the bare program's own copy of the driver first.
        jdbc::JavaLongCall warm = jdbc::callStaticLongMethod(entries, "BareConnect", "timeConnects", arguments, 3);
        if (!warm.value) {
            state.SkipWithError(("BareConnect cannot be run: " + warm.failure).c_str());
            return;
        }
        for (auto _ : state) {
            jdbc::JavaLongCall timed = jdbc::callStaticLongMethod(entries, "BareConnect", "timeConnects", arguments, 1);
            if (!timed.value) {
                state.SkipWithError(timed.failure.c_str());
                break;
            }
            state.SetIterationTime(static_cast<double>(*timed.value) / 1e9);
        }
    });
    if (failure) state.SkipWithError(failure->c_str());
}

void BM_BareWarmConnect_H2(benchmark::State& state) {
    bareWarmConnect(state, "org.h2.Driver", "jdbc:h2:" + h2Subname("bare"), "sa", "");
}

void BM_BareWarmConnect_PostgreSQL(benchmark::State& state) {
    if (!g_setup->postgres) return state.SkipWithError(g_setup->postgresError.c_str());
    bareWarmConnect(state, "org.postgresql.Driver", g_setup->postgres->url(), g_setup->postgres->user(), g_setup->postgres->password());
}

// A `java` process per validation, the password on its standard input.
void javaPerValidation(benchmark::State& state, const std::string& driver, const std::string& url, const std::string& user,
                       const std::string& password) {
    if (!g_setup->compiled) return state.SkipWithError("javac could not compile the bare program");
    std::string classPath = g_setup->classPath;
    for (auto _ : state) {
        int input[2];
        if (::pipe(input) != 0) return state.SkipWithError("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        char* argv[] = {const_cast<char*>("java"), const_cast<char*>("-Xshare:auto"), const_cast<char*>("-XX:+UseSerialGC"),
                        const_cast<char*>("-cp"), classPath.data(), const_cast<char*>("BareConnect"),
                        const_cast<char*>(driver.c_str()), const_cast<char*>(url.c_str()), const_cast<char*>(user.c_str()), nullptr};
        pid_t pid = 0;
        int spawned = posix_spawnp(&pid, "java", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        std::string line = password + "\n";
        if (spawned == 0 && ::write(input[1], line.data(), line.size()) < 0) spawned = -1;
        ::close(input[1]);
        int status = -1;
        if (spawned == 0) ::waitpid(pid, &status, 0);
        if (status != 0) return state.SkipWithError("the java process failed");
    }
}

void BM_JvmPerValidation_H2(benchmark::State& state) {
    javaPerValidation(state, "org.h2.Driver", "jdbc:h2:" + h2Subname("process"), "sa", "");
}

void BM_JvmPerValidation_PostgreSQL(benchmark::State& state) {
    if (!g_setup->postgres) return state.SkipWithError(g_setup->postgresError.c_str());
    javaPerValidation(state, "org.postgresql.Driver", g_setup->postgres->url(), g_setup->postgres->user(), g_setup->postgres->password());
}

// In a fresh process: the panel shows (the warm-up starts unless `warmUp` is
// false), the user confirms after `delay`, and the validation is timed from
// Connect to its result. Prints the milliseconds and the resident memory
// at idle after it, or "error: ...". The "jvm-start" scenarios time the JVM's
// creation alone, for H2 (whose archive it maps in the "-archive" one).
int firstValidationChild(const std::string& scenario, const std::string& directory) {
    if (scenario.rfind("jvm-start", 0) == 0) {
        auto start = std::chrono::steady_clock::now();
        if (std::optional<std::string> failure = jdbc::runOnJavaThread([] {}, "org.h2.Driver")) {
            std::printf("error: %s\n", failure->c_str());
            return 1;
        }
        std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("%.3f %.1f\n", elapsed.count(), residentMiB());
        return 0;
    }
    ns::Dictionary dictionary;
    if (scenario.rfind("h2-", 0) == 0) {
        dictionary = ns::Dictionary{{"protocol", "jdbc"}, {"subprotocol", "h2"}, {"subname", directory + "/first"},
                                    {"JDBCDriverName", "org.h2.Driver"}, {"username", "sa"}, {"password", ""}};
    } else {
        // The throw-away server's coordinates; the password comes on standard input.
        std::string subname, user, password;
        std::getline(std::cin, subname);
        std::getline(std::cin, user);
        std::getline(std::cin, password);
        dictionary = ns::Dictionary{{"protocol", "jdbc"}, {"subprotocol", "postgresql"}, {"subname", subname},
                                    {"JDBCDriverName", "org.postgresql.Driver"}, {"username", user}, {"password", password}};
    }
    const bool warmUp = scenario.find("-cold") == std::string::npos;
    const bool wait = scenario.find("-later") != std::string::npos;
    jdbc::JDBCAdaptor adaptor;
    adaptor.setConnectionDictionary(dictionary);
    if (warmUp) adaptor.prepareForValidation(dictionary);
    if (wait) std::this_thread::sleep_for(std::chrono::seconds(1));
    auto start = std::chrono::steady_clock::now();
    try {
        adaptor.assertConnectionDictionaryIsValid();
    } catch (const ns::Exception& e) {
        std::printf("error: %s\n", e.reason().c_str());
        return 1;
    }
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    // Then the process idles a moment, as a host does once the panel has
    // its answer, with the warm-up ended too, and its resident memory is
    // taken.
    if (warmUp) {
        for (int i = 0; i < 100 && jdbc::warmUpCounts().finished == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("%.3f %.1f\n", elapsed.count(), residentMiB());
    return 0;
}

std::string g_self;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The environment of a fresh process: the cache folder with the archive made
// in it for the scenarios that end in "-archive"; an empty cache folder of
// its own for those that end in "-first-use", where the process starts the
// archiver as the host does on its first validation (at the archiver's own
// low priority); archives off for the others, which start no archiver.
std::vector<std::string> childEnvironment(const std::string& scenario, const std::filesystem::path& directory) {
    std::vector<std::string> strings;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("XDG_CACHE_HOME=", 0) == 0 || entry.rfind("SIGNBOX_CLASS_DATA_ARCHIVE=", 0) == 0 ||
            entry.rfind("SIGNBOX_CLASS_ARCHIVER_PRIORITY=", 0) == 0)
            continue;
        strings.push_back(std::move(entry));
    }
    if (endsWith(scenario, "-first-use")) {
        strings.push_back("XDG_CACHE_HOME=" + (directory / "cache").string());
    } else {
        strings.push_back("XDG_CACHE_HOME=" + (g_setup->directory / "cache").string());
        if (!endsWith(scenario, "-archive")) strings.emplace_back("SIGNBOX_CLASS_DATA_ARCHIVE=off");
    }
    return strings;
}

// Waits (untimed, at most a minute) for the archiver a first-use run started,
// so that it does not run beside the next repetition.
void waitForArchiver(const std::filesystem::path& folder) {
    for (int i = 0; i < 600; ++i) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".jsa") return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void firstValidation(benchmark::State& state, const std::string& scenario) {
    const bool postgres = scenario.rfind("pg-", 0) == 0;
    if (postgres && !g_setup->postgres) return state.SkipWithError(g_setup->postgresError.c_str());
    if (scenario.find("-archive") != std::string::npos && !g_setup->archived)
        return state.SkipWithError("the class-data archive could not be made");
    for (auto _ : state) {
        // A fresh directory each time, so that every run creates its database.
        std::filesystem::path directory = g_setup->directory / ("first-" + std::to_string(::getpid()) + "-" +
                                                                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(directory);
        std::vector<std::string> environment = childEnvironment(scenario, directory);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        int input[2], output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) return state.SkipWithError("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        std::string scenarioArgument = "--first-validation=" + scenario, directoryArgument = directory.string();
        char* argv[] = {g_self.data(), scenarioArgument.data(), directoryArgument.data(), nullptr};
        pid_t pid = 0;
        int spawned = posix_spawn(&pid, g_self.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        if (postgres) {
            auto& pg = *g_setup->postgres;
            std::string lines = pg.subname() + "\n" + pg.user() + "\n" + pg.password() + "\n";
            if (spawned == 0 && ::write(input[1], lines.data(), lines.size()) < 0) spawned = -1;
        }
        ::close(input[1]);
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        ::close(output[0]);
        int status = -1;
        if (spawned == 0) ::waitpid(pid, &status, 0);
        if (status != 0) return state.SkipWithError(("the child failed: " + text).c_str());
        double milliseconds = 0, resident = 0;
        if (std::sscanf(text.c_str(), "%lf %lf", &milliseconds, &resident) != 2)
            return state.SkipWithError(("the child answered: " + text).c_str());
        state.SetIterationTime(milliseconds / 1000.0);
        state.counters["idle_resident_MiB"] = resident;
        if (endsWith(scenario, "-first-use")) {
            state.PauseTiming();
            waitForArchiver(directory / "cache" / "signbox");
            state.ResumeTiming();
        }
    }
}

void BM_FirstValidationWithoutWarmUp_H2(benchmark::State& state) { firstValidation(state, "h2-cold"); }
void BM_FirstValidationConfirmedAtOnce_H2(benchmark::State& state) { firstValidation(state, "h2-at-once"); }
void BM_FirstValidationConfirmedAfter1s_H2(benchmark::State& state) { firstValidation(state, "h2-later"); }
void BM_FirstValidationWithoutWarmUp_PostgreSQL(benchmark::State& state) { firstValidation(state, "pg-cold"); }
void BM_FirstValidationConfirmedAtOnce_PostgreSQL(benchmark::State& state) { firstValidation(state, "pg-at-once"); }
void BM_FirstValidationConfirmedAfter1s_PostgreSQL(benchmark::State& state) { firstValidation(state, "pg-later"); }
void BM_JvmStartFresh(benchmark::State& state) { firstValidation(state, "jvm-start"); }
void BM_FirstValidationWithoutWarmUp_H2_Archive(benchmark::State& state) { firstValidation(state, "h2-cold-archive"); }
void BM_FirstValidationConfirmedAtOnce_H2_Archive(benchmark::State& state) { firstValidation(state, "h2-at-once-archive"); }
void BM_FirstValidationConfirmedAfter1s_H2_Archive(benchmark::State& state) { firstValidation(state, "h2-later-archive"); }
void BM_FirstValidationWithoutWarmUp_PostgreSQL_Archive(benchmark::State& state) { firstValidation(state, "pg-cold-archive"); }
void BM_FirstValidationConfirmedAtOnce_PostgreSQL_Archive(benchmark::State& state) { firstValidation(state, "pg-at-once-archive"); }
void BM_FirstValidationConfirmedAfter1s_PostgreSQL_Archive(benchmark::State& state) { firstValidation(state, "pg-later-archive"); }
void BM_JvmStartFresh_Archive(benchmark::State& state) { firstValidation(state, "jvm-start-archive"); }
// The host's very first validation, which has the archive made meanwhile.
void BM_FirstValidationConfirmedAtOnce_H2_FirstUse(benchmark::State& state) { firstValidation(state, "h2-at-once-first-use"); }
void BM_FirstValidationConfirmedAtOnce_PostgreSQL_FirstUse(benchmark::State& state) { firstValidation(state, "pg-at-once-first-use"); }

}  // namespace

BENCHMARK(BM_JvmStart)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidation_H2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidation_PostgreSQL)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterValidation_H2)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LaterValidation_PostgreSQL)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CheckOnAttachedThread_H2)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CheckOnAttachedThread_PostgreSQL)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareWarmConnect_H2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareWarmConnect_PostgreSQL)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
// Each without and then with the archive, one fresh process a repetition,
// so that a busy machine spreads both alike; the medians are the figures.
BENCHMARK(BM_JvmStartFresh)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JvmStartFresh_Archive)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationWithoutWarmUp_H2)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationWithoutWarmUp_H2_Archive)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationConfirmedAtOnce_H2)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationConfirmedAtOnce_H2_Archive)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationConfirmedAtOnce_H2_FirstUse)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationConfirmedAfter1s_H2)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationConfirmedAfter1s_H2_Archive)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationWithoutWarmUp_PostgreSQL)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationWithoutWarmUp_PostgreSQL_Archive)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationConfirmedAtOnce_PostgreSQL)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationConfirmedAtOnce_PostgreSQL_Archive)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationConfirmedAtOnce_PostgreSQL_FirstUse)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationConfirmedAfter1s_PostgreSQL)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstValidationConfirmedAfter1s_PostgreSQL_Archive)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JvmPerValidation_H2)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JvmPerValidation_PostgreSQL)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    jdbc::setArchiverProgram(SIGNBOX_ARCHIVER_PROGRAM);
    if (argc == 3 && std::string(argv[1]).rfind("--first-validation=", 0) == 0)
        return firstValidationChild(std::string(argv[1]).substr(std::strlen("--first-validation=")), argv[2]);
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    Setup setup;
    setup.directory = bench::makeScratchFolder("jdbc-bench");
    g_setup = &setup;

    auto source = setup.directory / "BareConnect.java";
    std::filesystem::copy_file(kBareConnectSource, source, std::filesystem::copy_options::overwrite_existing);
    std::string classes = (setup.directory / "classes").string(), sourcePath = source.string();
    char* javac[] = {const_cast<char*>("javac"), const_cast<char*>("-d"), classes.data(), sourcePath.data(), nullptr};
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, "javac", nullptr, nullptr, javac, environ) == 0) ::waitpid(pid, &status, 0);
    setup.compiled = status == 0;
    setup.classPath = classes;
    for (const auto& jar : jdbc::defaultDriverArchives()) setup.classPath += ":" + jar;

    setup.postgres = signbox::testing::PostgresServer::start(setup.postgresError);

    // The archive the "-archive" cases use, made as the host has it made;
    // this process's own JVM (the in-process cases) goes without one.
    ::setenv("XDG_CACHE_HOME", (setup.directory / "cache").c_str(), 1);
    ::unsetenv("SIGNBOX_CLASS_DATA_ARCHIVE");
    ::setenv("SIGNBOX_CLASS_ARCHIVER_PRIORITY", "normal", 1);
    setup.archived = jdbc::makeClassDataArchive("org.h2.Driver") && jdbc::makeClassDataArchive("org.postgresql.Driver");
    ::setenv("SIGNBOX_CLASS_DATA_ARCHIVE", "off", 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup.postgres.reset();
    std::error_code error;
    std::filesystem::remove_all(setup.directory, error);
    return 0;
}
