// The connection path through the real host and its JVM: what runs before
// the user confirms, what abandoned attempts leave behind, and what another
// process of the same user can get out of the JVM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host_process.h"
#include "printed_output.h"
#include "test_connections.h"
#include "platform/foundation/tests/file_bytes.h"

extern char** environ;

namespace hosttest {
namespace {

namespace fs = std::filesystem;

// Runs `program` with `arguments`, its output to `log`; its exit status.
int runProgram(const std::vector<std::string>& arguments, const std::string& log) {
    std::vector<std::string> strings = arguments;
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Compiles the driver `className` from `source` into `<home>/classes`, which
// it returns; empty when javac fails.
std::string compiledDriver(const TemporaryHome& home, const std::string& className, const std::string& source) {
    std::string path = home.writeFile("src/" + className + ".java", source);
    std::string classes = home.path() + "/classes";
    if (runProgram({"javac", "-nowarn", "-d", classes, path}, home.path() + "/javac.log") != 0) return {};
    return classes;
}

// A driver that only connects, for any URL, after `body` ran.
std::string driverSource(const std::string& className, const std::string& staticBody, const std::string& connectBody) {
    return "import java.sql.*;\nimport java.util.Properties;\nimport java.util.logging.Logger;\n"
           "public class " + className + " implements Driver {\n"
           "    static { " + staticBody + " }\n"
           "    public Connection connect(String url, Properties info) throws SQLException { " + connectBody +
           " return null; }\n"
           "    public boolean acceptsURL(String url) { return true; }\n"
           "    public DriverPropertyInfo[] getPropertyInfo(String u, Properties i) { return new DriverPropertyInfo[0]; }\n"
           "    public int getMajorVersion() { return 1; }\n"
           "    public int getMinorVersion() { return 0; }\n"
           "    public boolean jdbcCompliant() { return false; }\n"
           "    public Logger getParentLogger() { return null; }\n"
           "}\n";
}

std::vector<std::string> folderListing(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        names.push_back(fs::relative(entry.path(), folder).string());
    return names;
}

TEST(HostConnectionPath, NothingOfTheUsersClassPathRunsBeforeTheUserConfirms) {
    TemporaryHome home;
    const std::string marker = home.path() + "/initializer-ran";
    const std::string classes = compiledDriver(
        home, "MarkingDriver",
        driverSource("MarkingDriver",
                     "try { new java.io.FileOutputStream(\"" + marker + "\").close(); } catch (Exception e) {}", ""));
    ASSERT_FALSE(classes.empty()) << ns::testing::readBytes(home.path() + "/javac.log");
    // The form names the user's driver while the panel shows; the user then
    // switches to H2 and waits for a silent server, which gives a warm-up
    // all the time it needs, and cancels. A warm-up that loaded the form's
    // driver would have run its initializer meanwhile.
    AcceptingSilentServer server;
    const std::string connection =
        home.writeFile("c.plist", connectionText("marking", "x", "MarkingDriver", classes));
    HostRun run = runScript(home,
                            "type subprotocolField h2\n"
                            "type jdbcDriverField org.h2.Driver\n"
                            "type classpathField \"\"\n"
                            "type parametersField tcp://127.0.0.1:" + std::to_string(server.port()) + "/db\n"
                            "click connectButton\n"
                            "answer alert default\n"
                            "click cancelButton\n",
                            {"--connection", connection, "-JDBCValidationTimeout", "1.5"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_FALSE(fs::exists(marker)) << "the user's driver ran before the user confirmed it";

    // Confirmed, it is loaded, and runs, as ever.
    run = runScript(home, "click connectButton\nanswer alert default\nclick cancelButton\n",
                    {"--connection", connection});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(fs::exists(marker));
}

TEST(HostConnectionPath, CancelEndsTheHostAndLeavesNothingInTheTemporaryFolder) {
    // The host waits in its first print for as long as its output is held
    // (and so does the JVM's creation, which flushes standard output); then
    // Cancel ends it. The renamed template is stored all the same. The
    // warm-up's later steps are ended in the adaptor's own test.
    const std::string script = "choose templatePopup Oracle\ntype templateNameField Kept\n"
                               "enter templateNameField\nanswer alert default\n"
                               "print\nprint\nprint\nclick cancelButton\n";
    for (int hold : {0, 300}) {
        SCOPED_TRACE("held " + std::to_string(hold) + " ms");
        TemporaryHome home;
        const std::string tmp = home.path() + "/tmp";
        fs::create_directories(tmp);
        HostRun run = runHost(home, {"--script", home.writeFile("s.script", script)}, {{"TMPDIR", tmp}}, 120,
                              SIGNBOX_HOST_PROGRAM, {}, std::chrono::milliseconds(hold));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(folderListing(tmp), std::vector<std::string>{});
        EXPECT_NE(ns::testing::readBytes(home.path() + "/Defaults/DQModeler.plist").find("Kept"), std::string::npos);
    }
}

struct SilentServerCase {
    const char* name;
    const char* subprotocol;
    std::string subnameBeforePort, subnameAfterPort;
    const char* driver;
    bool qt;
};

// SQLite has no server: its busy time-out is what bounds it, and opening a
// connection takes no lock. Each case is a test of its own, so that they run
// side by side.
const SilentServerCase kSilentServerCases[] = {
    {"H2ServerMode", "h2", "tcp://127.0.0.1:", "/db", "org.h2.Driver", false},
    {"HSQLDBServer", "hsqldb", "hsql://127.0.0.1:", "/db", "org.hsqldb.jdbc.JDBCDriver", false},
    {"HSQLDBServerOnQt", "hsqldb", "hsql://127.0.0.1:", "/db", "org.hsqldb.jdbc.JDBCDriver", true},
    {"PostgreSQL", "postgresql", "//127.0.0.1:", "/db", "org.postgresql.Driver", false},
};

void PrintTo(const SilentServerCase& c, std::ostream* out) { *out << c.name; }

class AbandonedAttempts : public ::testing::TestWithParam<SilentServerCase> {};

TEST_P(AbandonedAttempts, NeverHoldUpAnotherDatabase) {
    const SilentServerCase& c = GetParam();
    constexpr int kAttempts = 10;
    TemporaryHome home;
    AcceptingSilentServer server;
    const std::string subname = c.subnameBeforePort + std::to_string(server.port()) + c.subnameAfterPort;
    // The panel opens on the local database, so that the warm-up has H2
    // ready for the last validation; the user then turns to the silent
    // server.
    const std::string local = home.path() + "/local";
    const std::string connection = home.writeFile("c.plist", connectionText("h2", local, "org.h2.Driver"));
    std::string script = "type subprotocolField " + std::string(c.subprotocol) + "\n" + "type jdbcDriverField " +
                         c.driver + "\n" + "type parametersField " + subname + "\n";
    for (int i = 0; i < kAttempts; ++i) script += "click connectButton\nanswer alert default\n";
    script += "print\n"
              "type subprotocolField h2\n"
              "type jdbcDriverField org.h2.Driver\n"
              "type parametersField \"" + local + "\"\n"
              "click connectButton\n";
    // A bound that a local database meets even on a loaded machine: the
    // last validation must not fail for the machine's sake.
    std::vector<std::string> arguments = {"--connection", connection, "-JDBCValidationTimeout", "2"};
    std::map<std::string, std::string> environment;
    if (c.qt) {
        arguments.insert(arguments.begin(), {"--toolkit", "qt"});
        environment["QT_QPA_PLATFORM"] = "offscreen";
    }
    HostRun run = runScript(home, script, arguments, environment);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    std::vector<ns::Dictionary> printed = printedDictionaries(run.out);
    ASSERT_EQ(printed.size(), 2u) << run.out;
    const std::vector<std::string> alerts = alertMessages(printed[0]);
    ASSERT_EQ(alerts.size(), static_cast<std::size_t>(kAttempts));
    // Every attempt met the bound, none was refused for the earlier ones:
    // they had really ended.
    for (const std::string& alert : alerts)
        EXPECT_EQ(alert, "The server did not answer within 2 seconds (jdbc:" + std::string(c.subprotocol) + ":" +
                             subname + ").");
    EXPECT_EQ(stringAt(printed[1], {"subname"}), local);
    EXPECT_GE(server.accepted(), 1);
}

INSTANTIATE_TEST_SUITE_P(SilentServers, AbandonedAttempts, ::testing::ValuesIn(kSilentServerCases),
                         [](const ::testing::TestParamInfo<SilentServerCase>& info) { return info.param.name; });

TEST(HostConnectionPath, NoOtherProcessOfTheUserGetsIntoTheJVM) {
    const time_t began = ::time(nullptr) - 1;
    TemporaryHome home;
    const std::string tmp = home.path() + "/tmp";
    fs::create_directories(tmp);
    AcceptingSilentServer server;
    const std::string connection = home.writeFile(
        "c.plist",
        connectionText("postgresql", "//127.0.0.1:" + std::to_string(server.port()) + "/db", "org.postgresql.Driver"));
    std::atomic<int> pid{0};
    HostRun run;
    std::thread host([&] {
        run = runHost(home, {"--connection", connection, "-JDBCValidationTimeout", "60", "--script",
                             home.writeFile("s.script", "click connectButton\n")},
                      {{"TMPDIR", tmp}}, 120, SIGNBOX_HOST_PROGRAM, [&](int p) { pid = p; });
    });
    // Once the driver reaches the server, the JVM holds the password.
    ASSERT_TRUE(server.waitForConnections(1, std::chrono::seconds(60)));
    const std::string id = std::to_string(pid.load());
    const std::string dump = home.path() + "/heap.hprof";
    const int jcmd = runProgram({"jcmd", "-J-Dsun.tools.attach.attachTimeout=1000", id, "GC.heap_dump", dump},
                                home.path() + "/jcmd.log");
    EXPECT_NE(jcmd, 0) << ns::testing::readBytes(home.path() + "/jcmd.log");
    EXPECT_FALSE(fs::exists(dump));
    // HotSpot puts its attach socket and its perf data file in /tmp itself,
    // whatever TMPDIR says. Files an earlier process of the same id left
    // there (killed before this change) are older than this test.
    auto jvmFilesInTmp = [&] {
        std::vector<std::string> candidates = {"/tmp/.java_pid" + id, "/tmp/.attach_pid" + id};
        std::error_code ec;
        for (const auto& folder : fs::directory_iterator("/tmp", ec))
            if (folder.path().filename().string().rfind("hsperfdata_", 0) == 0)
                candidates.push_back((folder.path() / id).string());
        std::vector<std::string> found;
        for (const std::string& path : candidates) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && st.st_mtime >= began) found.push_back(path);
        }
        return found;
    };
    EXPECT_EQ(jvmFilesInTmp(), std::vector<std::string>{});
    EXPECT_EQ(folderListing(tmp), std::vector<std::string>{});

    ::kill(pid.load(), SIGKILL);
    host.join();
    EXPECT_EQ(jvmFilesInTmp(), std::vector<std::string>{});
    EXPECT_EQ(folderListing(tmp), std::vector<std::string>{});
}

TEST(HostConnectionPath, ClassesInTheWorkingFolderAreNotTheJVMs) {
    // A JVM that is told no class path takes the working folder for one,
    // and its loaders ask that one first: a class file in the folder where
    // the host was started would run in the process that holds the
    // passwords, in place of the driver.
    TemporaryHome home;
    const std::string marker = home.path() + "/planted-class-ran";
    const std::string path = home.writeFile(
        "src/Driver.java", "package org.h2;\npublic class Driver {\n    static { try { new java.io.File(\"" + marker +
                               "\").createNewFile(); } catch (Exception e) {} }\n}\n");
    ASSERT_EQ(runProgram({"javac", "-nowarn", "-d", home.path(), path}, home.path() + "/javac.log"), 0)
        << ns::testing::readBytes(home.path() + "/javac.log");
    ASSERT_TRUE(fs::exists(home.path() + "/org/h2/Driver.class"));
    // The host works in the home; the default connection is H2's.
    HostRun run = runScript(home, "click connectButton\n", {});
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_FALSE(fs::exists(marker));
}

TEST(HostConnectionPath, AJVMCrashLogIsPrivateAndNamedOnStandardError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer takes the JVM's crash for its own and writes no crash log";
#endif
    TemporaryHome home;
    const std::string classes =
        compiledDriver(home, "CrashingDriver",
                       driverSource("CrashingDriver", "",
                                    "try { java.lang.reflect.Field f = sun.misc.Unsafe.class.getDeclaredField("
                                    "\"theUnsafe\"); f.setAccessible(true); ((sun.misc.Unsafe) f.get(null))"
                                    ".putAddress(0L, 42L); } catch (ReflectiveOperationException e) {}"));
    ASSERT_FALSE(classes.empty()) << ns::testing::readBytes(home.path() + "/javac.log");
    const std::string connection = home.writeFile("c.plist", connectionText("crash", "x", "CrashingDriver", classes));
    // In a sanitizer build, AddressSanitizer's own handler would take the
    // crash before the JVM's could write its log; other builds ignore this.
    HostRun run = runScript(home, "click connectButton\n", {"--connection", connection},
                            {{"ASAN_OPTIONS", "detect_leaks=0:handle_segv=0"}});
    EXPECT_EQ(run.status, 128 + SIGABRT) << run.err;

    const std::string folder = home.path() + "/cache/signbox/crash";
    std::vector<std::string> logs = folderListing(folder);
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = folder + "/" + logs[0];
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 0);
    EXPECT_EQ(run.countErrLines("The Java virtual machine crashed, its crash log is " + log), 1) << run.err;
    // Nothing in the working folder (the home) or in /tmp.
    for (const auto& entry : fs::directory_iterator(home.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("hs_err", 0), std::string::npos) << entry.path();
    EXPECT_FALSE(fs::exists("/tmp/" + logs[0]));
}

TEST(HostConnectionPath, TheDefaultDatabaseIsForItsOwnerOnly) {
    auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    const char* kNarrowed = "of the default database was open to other users";
    struct Case {
        const char* name;
        bool existsWider;
    };
    for (const Case c : {Case{"made by the first validation", false}, Case{"an existing wider folder", true}}) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        const std::string folder = home.path() + "/data/signbox";
        const std::string earlier = folder + "/earlier.trace.db";
        if (c.existsWider) {
            fs::create_directories(folder);
            ::chmod(folder.c_str(), 0755);
            std::ofstream(earlier) << "x";
            ::chmod(earlier.c_str(), 0644);
        }
        for (int run = 0; run < 2; ++run) {
            HostRun host = runScript(home, "click connectButton\n");
            ASSERT_EQ(host.status, 0) << host.err;
            // Said once, by the run that narrowed it.
            EXPECT_EQ(host.countErrLines(kNarrowed), c.existsWider && run == 0 ? 1 : 0) << host.err;
        }
        EXPECT_EQ(modeOf(folder), 0700u);
        ASSERT_TRUE(fs::exists(folder + "/default.mv.db"));
        for (const std::string& name : folderListing(folder)) EXPECT_EQ(modeOf(folder + "/" + name), 0600u) << name;
    }
}

}  // namespace
}  // namespace hosttest
