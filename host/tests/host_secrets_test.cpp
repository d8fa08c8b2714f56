// What a failed validation shows through the host, on the headless toolkit
// and on the real Qt widgets (drawn offscreen): the driver's own words whole
// whatever the password is, and nothing of a secret that the driver repeats
// or that the URL carries, in the alert or in the log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>

#include "host/testing/echo_driver.h"
#include "host_process.h"
#include "printed_output.h"

namespace hosttest {
namespace {

const std::vector<std::string> kPasswordsThatAreWords = {"user", "password", "name", "a", "Wrong"};

std::string quoted(const std::string& text) {
    std::string word = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') word += '\\';
        word += c;
    }
    return word + "\"";
}

std::string connectionFile(const TemporaryHome& home, const std::string& subprotocol, const std::string& subname,
                           const std::string& driver, const std::string& password,
                           const std::string& extraClasspath = "") {
    return home.writeFile("connection.plist", "{ protocol = jdbc; subprotocol = " + quoted(subprotocol) +
                                                  "; subname = " + quoted(subname) + "; JDBCDriverName = " +
                                                  quoted(driver) + "; username = sa; password = " + quoted(password) +
                                                  "; extraClasspath = " + quoted(extraClasspath) + "; }");
}

// Confirms once per password in `passwords`, answering each alert, then
// cancels and prints what was shown.
std::string scriptTrying(const std::vector<std::string>& passwords) {
    std::string script;
    for (const std::string& password : passwords)
        script += "type passwordField " + quoted(password) + "\nclick connectButton\nanswer alert default\n";
    return script + "print\nclick cancelButton\n";
}

enum class Toolkit { Headless, Qt };

class HostSecrets : public ::testing::TestWithParam<Toolkit> {
protected:
    static void SetUpTestSuite() {
        s_jarHome = new TemporaryHome();
        s_jar = hosttesting::buildEchoDriverJar(s_jarHome->path());
    }
    static void TearDownTestSuite() {
        delete s_jarHome;
        s_jarHome = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(s_jar.empty()) << "javac or jar could not build the echo driver"; }

    HostRun play(const TemporaryHome& home, const std::string& script, const std::string& connection) const {
        // The driver is asked again with decoys only when its first answer
        // came well inside the bound; a bound far beyond what a refused
        // login takes keeps a loaded machine from deciding which texts are
        // compared.
        std::vector<std::string> arguments = {"--connection", connection, "-JDBCValidationTimeout", "600"};
        std::map<std::string, std::string> environment;
        if (GetParam() == Toolkit::Qt) {
            arguments.insert(arguments.begin(), {"--toolkit", "qt"});
            environment["QT_QPA_PLATFORM"] = "offscreen";
        }
        return runScript(home, script, std::move(arguments), environment);
    }

    // The alerts the run showed, in order; fails the test when it did not
    // end as a cancelled run that printed once.
    static std::vector<std::string> alertsOf(const HostRun& run) {
        EXPECT_EQ(run.status, 1) << run.err;
        std::vector<ns::Dictionary> printed = printedDictionaries(run.out);
        if (printed.size() != 1u) {
            ADD_FAILURE() << run.out;
            return {};
        }
        return alertMessages(printed[0]);
    }

    static TemporaryHome* s_jarHome;
    static std::string s_jar;
};

TemporaryHome* HostSecrets::s_jarHome = nullptr;
std::string HostSecrets::s_jar;

TEST_P(HostSecrets, APasswordThatIsOneOfTheDriversWordsLeavesThemWhole) {
    TemporaryHome home;
    const std::string database = home.path() + "/words";
    // The database is made with another password, so that every attempt is
    // refused with H2's "Wrong user name or password".
    HostRun made = play(home, "click connectButton\n",
                        connectionFile(home, "h2", database, "org.h2.Driver", "the-real-one"));
    ASSERT_EQ(made.status, 0) << made.err;

    // H2 makes each refused login of a process slower than the one before,
    // so the passwords go two to a process, the processes side by side, each
    // in a home of its own with a copy of the database. The second of each
    // meets an answer the driver already gave.
    const std::vector<std::vector<std::string>> groups = {
        {"Kq7-not-a-word-Zx", "user"}, {"password", "name"}, {"a", "Wrong"}};
    std::vector<std::unique_ptr<TemporaryHome>> homes;
    std::vector<std::future<HostRun>> runs;
    for (const auto& group : groups) {
        const TemporaryHome& own = *homes.emplace_back(std::make_unique<TemporaryHome>());
        std::filesystem::copy_file(database + ".mv.db", own.path() + "/words.mv.db");
        const std::string connection = connectionFile(own, "h2", own.path() + "/words", "org.h2.Driver", "");
        runs.push_back(std::async(std::launch::async, [this, &own, group, connection] {
            return play(own, scriptTrying(group), connection);
        }));
    }
    std::vector<std::vector<std::string>> alerts;
    for (auto& run : runs) alerts.push_back(alertsOf(run.get()));

    ASSERT_EQ(alerts[0].size(), 2u);
    const std::string h2 = alerts[0][0];
    EXPECT_NE(h2.find("Wrong user name or password"), std::string::npos) << h2;
    EXPECT_EQ(h2.find('*'), std::string::npos) << h2;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        ASSERT_EQ(alerts[g].size(), groups[g].size());
        for (std::size_t i = 0; i < groups[g].size(); ++i) EXPECT_EQ(alerts[g][i], h2) << groups[g][i];
    }
}

TEST_P(HostSecrets, APasswordThatTheDriverRepeatsIsMasked) {
    TemporaryHome home;
    std::vector<std::string> passwords = kPasswordsThatAreWords;
    passwords.push_back("p4ss-w0rd-nobody-sees");
    HostRun run = play(home, scriptTrying(passwords),
                       connectionFile(home, "echo", "db", hosttesting::kEchoDriverClass, "", s_jar));
    std::vector<std::string> alerts = alertsOf(run);
    ASSERT_EQ(alerts.size(), passwords.size()) << run.out;
    for (std::size_t i = 0; i < passwords.size(); ++i)
        EXPECT_EQ(alerts[i], "Wrong user name or password: the password ******** was refused for user sa at "
                             "jdbc:echo:db, read as jdbc:echo:db (SQLState 28000)")
            << passwords[i];
    EXPECT_EQ(run.err.find("p4ss-w0rd-nobody-sees"), std::string::npos) << run.err;
    EXPECT_EQ(run.countErrLines("URL=jdbc:echo:db user=sa> assertConnectionDictionaryIsValid]"),
              static_cast<int>(passwords.size()))
        << run.err;
}

TEST_P(HostSecrets, NoURLFormShowsItsSecretInTheLogOrTheAlert) {
    struct Case {
        const char* name;
        std::string subprotocol, subname;
        std::string shown, read;  // the URL as the log shows it, and as the driver's decoded echo shows
        std::vector<std::string> secrets;
    };
    const Case cases[] = {
        {"query parameter", "postgresql", "//h:5432/app?user=app&password=topsecret9",
         "jdbc:postgresql://h:5432/app?user=app&password=********", "", {"topsecret9"}},
        {"semicolon parameter in capitals", "h2", "mem:x;PASSWORD=secretpw;IFEXISTS=TRUE",
         "jdbc:h2:mem:x;PASSWORD=********;IFEXISTS=TRUE", "", {"secretpw"}},
        {"user information", "mysql", "//app:in-userinfo7@h:3306/app", "jdbc:mysql://app:********@h:3306/app", "",
         {"in-userinfo7"}},
        {"Oracle's user and password", "oracle", "thin:scott/tiger77@h:1521:ORCL",
         "jdbc:oracle:thin:scott/********@h:1521:ORCL", "", {"tiger77"}},
        {"user information holding a semicolon", "postgresql", "//u:Sec;UI3@h/db", "jdbc:postgresql://u:********@h/db",
         "", {"Sec;UI3", ":Sec", "UI3@"}},
        {"user information holding a question mark", "postgresql", "//u:Sec?UI4@h:5432/db",
         "jdbc:postgresql://u:********@h:5432/db", "", {"Sec?UI4", ":Sec", "UI4@"}},
        {"MySQL's user information holding a semicolon", "mysql", "//u:Pa;ss9@h", "jdbc:mysql://u:********@h", "",
         {"Pa;ss9", ":Pa", "ss9@"}},
        {"SQL Server's braces", "sqlserver", "//h:1433;user=u;password={Ab;Cd}",
         "jdbc:sqlserver://h:1433;user=u;password=********", "", {"{Ab;Cd}", "Ab;Cd", "Cd}"}},
        {"a percent escape the driver decodes", "postgresql", "//h/d?password=Dec%41Pct&user=u",
         "jdbc:postgresql://h/d?password=********&user=u", "", {"Dec%41Pct", "DecAPct"}},
        {"an at sign in an embedded database's path", "h2", "/data/p%@q/db", "jdbc:h2:/data/p%@q/db", "", {}},
    };
    TemporaryHome home;
    std::string script;
    for (const auto& c : cases)
        script += "type subprotocolField " + quoted(c.subprotocol) + "\ntype parametersField " + quoted(c.subname) +
                  "\nclick connectButton\nanswer alert default\n";
    HostRun run = play(home, script + "print\nclick cancelButton\n",
                       connectionFile(home, "echo", "db", hosttesting::kEchoDriverClass, "", s_jar));
    std::vector<std::string> alerts = alertsOf(run);
    ASSERT_EQ(alerts.size(), std::size(cases)) << run.out;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string read = c.read.empty() ? c.shown : c.read;
        EXPECT_EQ(alerts[i], "Wrong user name or password: the password (none) was refused for user sa at " + c.shown +
                                 ", read as " + read + " (SQLState 28000)");
        EXPECT_EQ(run.countErrLines("URL=" + c.shown + " user=sa> assertConnectionDictionaryIsValid]"), 1) << run.err;
        for (const std::string& secret : c.secrets) EXPECT_EQ(run.err.find(secret), std::string::npos) << secret;
    }
}

// A real embedded database's path that holds an "@": H2 names it whole.
TEST_P(HostSecrets, AnEmbeddedDatabasesPathIsNotTakenForAPassword) {
    TemporaryHome home;
    const std::string path = home.path() + "/p%@q/db";
    HostRun run = play(home, "click connectButton\nanswer alert default\nprint\nclick cancelButton\n",
                       connectionFile(home, "h2", path + ";IFEXISTS=TRUE", "org.h2.Driver", ""));
    std::vector<std::string> alerts = alertsOf(run);
    ASSERT_EQ(alerts.size(), 1u) << run.out;
    EXPECT_NE(alerts[0].find("Database \"" + path + "\" not found"), std::string::npos) << alerts[0];
    EXPECT_EQ(alerts[0].find('*'), std::string::npos) << alerts[0];
    EXPECT_EQ(run.countErrLines("URL=jdbc:h2:" + path + ";IFEXISTS=TRUE user=sa> assertConnectionDictionaryIsValid]"),
              1)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(Toolkits, HostSecrets, ::testing::Values(Toolkit::Headless, Toolkit::Qt),
                         [](const ::testing::TestParamInfo<Toolkit>& info) {
                             return std::string(info.param == Toolkit::Qt ? "Qt" : "Headless");
                         });

}  // namespace
}  // namespace hosttest
