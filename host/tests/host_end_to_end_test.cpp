// The panel as users meet it, end to end: the real signbox-host, with real
// drivers in its JVM, played by one table of scripts on the headless toolkit
// and on the real Qt widgets (drawn offscreen), with the same output and the
// same exit statuses on both.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "headless_weston.h"
#include "host/testing/mariadb_server.h"
#include "host_process.h"
#include "printed_output.h"
#include "test_connections.h"

namespace hosttest {
namespace {

// Plays tables of scripted panel sessions against the host and compares exit status, printed
// dictionaries and error output with what each case expects. playEveryCase gives every case a
// fresh home, builds its options there, fills in the script, runs the host once and hands the
// parsed result to the case's check. The tables know nothing of the toolkit: the fixture adds it
// to the options and environment of a run. The silent listener and the MariaDB server are shared
// by the whole process, so a case must leave them usable for the next. The string below is counted
// in the error output, once for each validation.
const char* kAssertLine = "assertConnectionDictionaryIsValid]";

// Used both to write the connection and to build the expected alert text, so that the two always
// name the same port.
std::string silentSubname(const SilentListener& listener) {
    return "//127.0.0.1:" + std::to_string(listener.port()) + "/postgres";
}

// What a case sees once the host has run.
struct Outcome {
    // Both references point at locals of the loop that runs the case, so an Outcome must not be
    // kept beyond its check.
    const HostRun& run;
    const TemporaryHome& home;
    // In the order of printing: one panel state for each print step, then, when the user
    // confirmed, the resulting dictionary. A script with one print that ends in a confirmation
    // gives two entries; one that ends in Cancel gives only the state.
    std::vector<ns::Dictionary> printed;
};

// The members are filled by position in the tables, so their order matters. Both functions may be
// null: without arguments the host gets no extra options, and without a check only the exit status
// and the absence of a JVM crash are tested.
struct Case {
    const char* name;
    std::string script;  // "$HOME" stands for the private home's path
    // The expected exit status: 0 when the script ends by confirming, 1 when it ends by
    // cancelling.
    int status;
    /// Options before --script; may write files into the home.
    std::function<std::vector<std::string>(const TemporaryHome&)> arguments;
    // Runs even when the exit status was wrong, so it cannot assume that anything was printed;
    // checks that index into the output assert its size first.
    std::function<void(const Outcome&)> check;
};

// The dictionary the host printed last.
ns::Dictionary confirmed(const Outcome& o) {
    // ADD_FAILURE is used because the ASSERT macros need a function that returns void. The empty
    // dictionary lets the caller's comparisons fail in the ordinary way instead of reading from an
    // empty vector.
    if (o.printed.empty()) {
        ADD_FAILURE() << "nothing printed: " << o.run.err;
        return {};
    }
    return o.printed.back();
}

// The index counts printed dictionaries, not alerts: 0 is the first print step. With one
// dictionary printed, index 1 fails here (1 <= 1) rather than reading past the end.
std::vector<std::string> alertsOf(const Outcome& o, std::size_t printedIndex = 0) {
    if (o.printed.size() <= printedIndex) {
        ADD_FAILURE() << "no state printed at " << printedIndex << ": " << o.run.out;
        return {};
    }
    return alertMessages(o.printed[printedIndex]);
}

std::vector<std::string> connectionFile(const TemporaryHome& home, const std::string& text,
                                        std::vector<std::string> more = {}) {
    // The file name is fixed, so a home holds one such connection at a time. The extra options
    // follow the connection in the order given.
    std::vector<std::string> arguments{"--connection", home.writeFile("c.plist", text)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

const std::string kLongText(40000, 'x');

// Created on first use and kept until the process ends. A case's arguments and its check run at
// different times, and both must see the same port for the expected message to match.
SilentListener& silentServer() {
    static SilentListener listener;
    return listener;
}

std::vector<Case> cases() {
    return {
        {"confirm without validation",
         "type passwordField s3cret\nclick connectButton\n", 0,
         [](const TemporaryHome&) { return std::vector<std::string>{"--no-validate"}; },
         [](const Outcome& o) {
             EXPECT_EQ(stringAt(confirmed(o), {"password"}), "s3cret");
             EXPECT_EQ(o.run.countErrLines(kAssertLine), 0);
         }},
        {"the embedded default database accepts and is created",
         "type passwordField \"\"\nclick connectButton\n", 0, nullptr,
         [](const Outcome& o) {
             // The subname is the path without a suffix; H2 adds .mv.db to it for the file on
             // disk, which is why the two expectations below differ.
             const std::string database = o.home.path() + "/data/signbox/default";
             EXPECT_EQ(stringAt(confirmed(o), {"subname"}), database);
             EXPECT_TRUE(std::filesystem::exists(database + ".mv.db"));
             EXPECT_EQ(o.run.countErrLines(kAssertLine), 1) << o.run.err;
         }},
        {"H2 rejected, corrected and confirmed",
         R"(click connectButton
            print
            answer alert default
            type parametersField "mem:corrected"
            click connectButton
         )", 0,
         [](const TemporaryHome& home) {
             // IFEXISTS=TRUE makes H2 refuse a database that is not there instead of creating it,
             // which gives a sure rejection without any server.
             return connectionFile(home, connectionText("h2", home.path() + "/nothere;IFEXISTS=TRUE", "org.h2.Driver"));
         },
         [](const Outcome& o) {
             // One dictionary is the state printed while the alert was up, the other the confirmed
             // connection. A failed ASSERT leaves only this lambda, so the cases after it still
             // run.
             ASSERT_EQ(o.printed.size(), 2u) << o.run.out;
             ASSERT_EQ(alertsOf(o).size(), 1u);
             EXPECT_NE(alertsOf(o)[0].find("nothere"), std::string::npos) << alertsOf(o)[0];
             EXPECT_EQ(stringAt(confirmed(o), {"subname"}), "mem:corrected");
             // One validation for each click on Connect: the rejected one and the corrected one.
             EXPECT_EQ(o.run.countErrLines(kAssertLine), 2) << o.run.err;
         }},
        {"rejected then cancelled prints nothing",
         "click connectButton\nanswer alert default\nclick cancelButton\n", 1,
         [](const TemporaryHome& home) {
             return connectionFile(home, connectionText("h2", home.path() + "/nothere;IFEXISTS=TRUE", "org.h2.Driver"));
         },
         [](const Outcome& o) {
             // The script has no print step, so any output at all would come from the cancelled
             // panel itself.
             EXPECT_EQ(o.run.out, "");
             EXPECT_FALSE(std::filesystem::exists(o.home.path() + "/nothere.mv.db"));
         }},
        {"Derby creates the database the URL asks for, and writes no log beside it",
         "click connectButton\n", 0,
         [](const TemporaryHome& home) {
             return connectionFile(home, connectionText("derby", home.path() + "/derby/sales;create=true",
                                                        "org.apache.derby.jdbc.EmbeddedDriver"));
         },
         [](const Outcome& o) {
             EXPECT_EQ(o.run.countErrLines(kAssertLine), 1) << o.run.err;
             // Derby keeps service.properties at the top of a database's folder, so its presence
             // shows that a database was made and not just an empty folder.
             EXPECT_TRUE(std::filesystem::exists(o.home.path() + "/derby/sales/service.properties"));
             // The working folder is the home here: Derby's log lands in
             // neither.
             EXPECT_FALSE(std::filesystem::exists(o.home.path() + "/derby.log"));
             EXPECT_FALSE(std::filesystem::exists(o.home.path() + "/derby/derby.log"));
         }},
        {"Derby refuses a path without a database and makes one only when asked",
         R"(click connectButton
            print
            answer alert default
            type parametersField "$HOME/derby/sales;create=true"
            click connectButton
         )", 0,
         [](const TemporaryHome& home) {
             // The same path as in the corrected step of the script, but without create=true, so
             // the two attempts differ only in the permission to create.
             return connectionFile(home, connectionText("derby", home.path() + "/derby/sales",
                                                        "org.apache.derby.jdbc.EmbeddedDriver"));
         },
         [](const Outcome& o) {
             ASSERT_EQ(o.printed.size(), 2u) << o.run.out;
             ASSERT_EQ(alertsOf(o).size(), 1u);
             // Compared whole, so that the driver's text, the path and the appended SQLSTATE are
             // all fixed.
             EXPECT_EQ(alertsOf(o)[0], "Database '" + o.home.path() + "/derby/sales' not found. (SQLState XJ004)");
             EXPECT_EQ(o.run.countErrLines(kAssertLine), 2) << o.run.err;
             EXPECT_TRUE(std::filesystem::exists(o.home.path() + "/derby/sales/service.properties"));
             EXPECT_FALSE(std::filesystem::exists(o.home.path() + "/derby.log"));
         }},
        {"a built-in template's missing driver says where one can be had",
         R"(choose templatePopup Sybase
            click connectButton
            answer alert default
            choose templatePopup Oracle
            click connectButton
            print
            answer alert default
            click cancelButton
         )", 1, nullptr,
         [](const Outcome& o) {
             // The script prints only once, after the second refusal, yet two alerts are expected:
             // the printed state also lists alerts already answered, oldest first. Index 0 is
             // therefore Sybase's and index 1 Oracle's.
             ASSERT_EQ(alertsOf(o).size(), 2u) << o.run.out;
             EXPECT_NE(alertsOf(o)[0].find("Debian's package libjtds-java provides the driver "
                                           "net.sourceforge.jtds.jdbc.Driver"),
                       std::string::npos)
                 << alertsOf(o)[0];
             EXPECT_NE(alertsOf(o)[1].find("No Debian package provides a driver for jdbc:oracle: URLs."),
                       std::string::npos)
                 << alertsOf(o)[1];
         }},
        {"nothing listening is answered at once",
         "click connectButton\nprint\nanswer alert default\nclick cancelButton\n", 1,
         [](const TemporaryHome& home) {
             // A port with no listener makes the system refuse the connection itself, so this case
             // needs no time-out of its own.
             std::string subname = "//127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/postgres";
             return connectionFile(home, connectionText("postgresql", subname, "org.postgresql.Driver"));
         },
         [](const Outcome& o) {
             ASSERT_EQ(alertsOf(o).size(), 1u);
             EXPECT_NE(alertsOf(o)[0].find("refused"), std::string::npos) << alertsOf(o)[0];
         }},
        {"a silent server is answered within the bound",
         "click connectButton\nprint\nanswer alert default\nclick cancelButton\n", 1,
         [](const TemporaryHome& home) {
             // The bound passed here and the seconds in the expected alert belong together: change
             // one and the other must follow.
             return connectionFile(home, connectionText("postgresql", silentSubname(silentServer()), "org.postgresql.Driver"),
                                   {"-JDBCValidationTimeout", "2"});
         },
         [](const Outcome& o) {
             ASSERT_EQ(alertsOf(o).size(), 1u);
             EXPECT_NE(alertsOf(o)[0].find("did not answer within 2 seconds"), std::string::npos) << alertsOf(o)[0];
         }},
        {"cancelling the progress notice brings the panel back with the entries",
         R"(type usernameField kept
            click connectButton
            cancel progress
            print
            answer alert default
            print
            click cancelButton
         )", 1,
         [](const TemporaryHome& home) {
             // The bound is far longer than the script needs, so that it is the cancel step which
             // ends the attempt. With a short one the time-out's message could arrive first.
             return connectionFile(home, connectionText("postgresql", silentSubname(silentServer()), "org.postgresql.Driver"),
                                   {"-JDBCValidationTimeout", "60"});
         },
         [](const Outcome& o) {
             // Both are panel states, as a cancelled run prints no connection: the first with the
             // alert up, the second after it was answered, when the panel must be back with what
             // the user typed.
             ASSERT_EQ(o.printed.size(), 2u) << o.run.out;
             ASSERT_EQ(alertsOf(o).size(), 1u);
             EXPECT_EQ(alertsOf(o)[0], "The connection attempt was cancelled by the user (jdbc:postgresql:" +
                                           silentSubname(silentServer()) + ").");
             EXPECT_EQ(stringAt(o.printed[1], {"windows", "jdbcPanel", "visible"}), "YES");
             EXPECT_EQ(stringAt(o.printed[1], {"windows", "jdbcPanel", "controls", "usernameField", "text"}), "kept");
         }},
        {"a missing class-path archive is named",
         "click connectButton\nprint\nanswer alert default\nclick cancelButton\n", 1,
         [](const TemporaryHome& home) {
             // Two entries joined by a colon, of which only the second lies in the fresh home and
             // is surely absent. The first is expected to be installed.
             return connectionFile(home, connectionText("vendor", "//db.example:1/x", "com.example.VendorDriver",
                                                        "/usr/share/java/h2.jar:" + home.path() + "/drivers/vendor.jar"));
         },
         [](const Outcome& o) {
             ASSERT_EQ(alertsOf(o).size(), 1u);
             EXPECT_NE(alertsOf(o)[0].find(o.home.path() + "/drivers/vendor.jar"), std::string::npos) << alertsOf(o)[0];
             // The colon after h2.jar occurs only where the class path is quoted as a whole, so
             // this catches an alert that repeats the full list.
             EXPECT_EQ(alertsOf(o)[0].find("/usr/share/java/h2.jar:"), std::string::npos) << "only the missing entry";
         }},
        {"export and import through the file panels",
         R"(click exportButton
            answer save ok "$HOME/templates"
            choose templatePopup Oracle
            type templateNameField "Oracle 2"
            enter templateNameField
            answer alert default
            click importButton
            answer open ok "$HOME/templates.plist"
            print
            click cancelButton
         )", 1,
         [](const TemporaryHome&) { return std::vector<std::string>{"--no-validate"}; },
         [](const Outcome& o) {
             ASSERT_EQ(o.printed.size(), 1u) << o.run.out;
             // The script saves to a name without an extension and later opens it with .plist, so
             // the save has to add the suffix for the import to find its file.
             EXPECT_TRUE(std::filesystem::exists(o.home.path() + "/templates.plist"));
             // The chain follows pointers without testing them and relies on the printed state
             // having all these levels; the size check above only ensures that there is a state.
             const ns::Value* items =
                 o.printed[0].dictionaryForKey("windows")->dictionaryForKey("jdbcPanel")->dictionaryForKey("controls")
                     ->dictionaryForKey("templatePopup")->find("items");
             ASSERT_TRUE(items && items->array());
             // The script renamed Oracle to "Oracle 2" after the export, so an item called exactly
             // "Oracle" must have come back through the import.
             bool found = false;
             for (const auto& item : *items->array()) found = found || (item.string() && *item.string() == "Oracle");
             EXPECT_TRUE(found) << o.run.out;
         }},
        {"40,000 characters come back whole",
         "type usernameField " + kLongText + "\ntype passwordField " + kLongText + "\nclick connectButton\n", 0,
         [](const TemporaryHome&) { return std::vector<std::string>{"--no-validate"}; },
         [](const Outcome& o) {
             // Compared as flags: a failure must not print 40,000 characters.
             const std::string username = stringAt(confirmed(o), {"username"});
             const std::string password = stringAt(confirmed(o), {"password"});
             EXPECT_TRUE(username == kLongText) << "username of " << username.size() << " characters";
             EXPECT_TRUE(password == kLongText) << "password of " << password.size() << " characters";
         }},
        {"the second run starts fresh from the first one's dictionary",
         R"(choose templatePopup Oracle
            type passwordField first
            click connectButton
            print
            click connectButton
         )", 0,
         [](const TemporaryHome&) { return std::vector<std::string>{"--no-validate", "--runs", "2"}; },
         [](const Outcome& o) {
             // The second run's panel state and one final dictionary. The first run ends with a
             // confirmation too, but its dictionary is not printed, or there would be three.
             ASSERT_EQ(o.printed.size(), 2u) << o.run.out;
             const ns::Dictionary& second = o.printed[0];
             EXPECT_EQ(stringAt(second, {"windows", "jdbcPanel", "controls", "templatePopup", "selectedIndex"}), "0");
             // One bullet for each character of the password "first", five in all: the field was
             // filled from the first run's dictionary, but the state does not reveal it.
             EXPECT_EQ(stringAt(second, {"windows", "jdbcPanel", "controls", "passwordField", "text"}),
                       "\u2022\u2022\u2022\u2022\u2022");
             EXPECT_EQ(stringAt(second, {"windows", "jdbcPanel", "focus"}), "usernameField");
             // The second run typed nothing, so these values can only have been carried over from
             // the first, even though the template choice was reset.
             EXPECT_EQ(stringAt(confirmed(o), {"password"}), "first");
             EXPECT_EQ(stringAt(confirmed(o), {"subprotocol"}), "oracle");
         }},
    };
}

// A script word in double quotes, whatever the text holds.
std::string quotedWord(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // The quote and the backslash are the two characters that would end or alter a quoted
        // word. For example, a"b becomes "a\"b" and a\b becomes "a\\b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

using signbox::testing::MariaDBServer;

// One server for every case and both toolkits; null, with the reason, when
// it cannot be started.
const MariaDBServer* mariadbServer(std::string& error) {
    // Must stand before the server, whose start writes the reason into it. Both are initialized
    // once, so after a failed start later calls return the same null and the same reason without
    // trying again.
    static std::string s_error;
    static const std::unique_ptr<MariaDBServer> s_server = MariaDBServer::start(s_error);
    error = s_error;
    return s_server.get();
}

// A connection as the server's user, with no password: the script types it.
std::vector<std::string> mariadbConnection(const TemporaryHome& home, const MariaDBServer& server,
                                           const std::string& subprotocol, const std::string& subname,
                                           std::vector<std::string> more = {}) {
    // The user name is escaped with the script's quoting, which a property list's quoted string
    // reads the same way. The subname is inserted as it is, so it must hold no quote or backslash.
    return connectionFile(home,
                          "{ protocol = jdbc; subprotocol = " + subprotocol + "; subname = \"" + subname +
                              "\"; JDBCDriverName = org.mariadb.jdbc.Driver; username = " + quotedWord(server.user()) +
                              "; password = \"\"; extraClasspath = \"\"; }",
                          std::move(more));
}

// The MariaDB driver, for jdbc:mariadb: and for MySQL's jdbc:mysql: URLs,
// against a real server the tests start.
std::vector<Case> mariadbCases(const MariaDBServer& server) {
    const std::string port = std::to_string(server.port());
    // The password goes through quotedWord so that spaces, quotes or backslashes in it reach the
    // field unchanged.
    const std::string typed = "type passwordField " + quotedWord(server.password()) + "\n";
    // For attempts that must fail: the state is printed while the alert is still up, and the final
    // Cancel gives exit status 1.
    const std::string rejected = "click connectButton\nprint\nanswer alert default\nclick cancelButton\n";
    // The lambdas keep a reference to the server and run after this function has returned, so the
    // server has to outlive the table. The shared one does.
    return {
        {"MariaDB accepts its user's password, which comes back intact", typed + "click connectButton\n", 0,
         [&server](const TemporaryHome& home) { return mariadbConnection(home, server, "mariadb", server.subname()); },
         [&server](const Outcome& o) {
             EXPECT_EQ(stringAt(confirmed(o), {"password"}), server.password());
             EXPECT_EQ(o.run.countErrLines(kAssertLine), 1) << o.run.err;
             EXPECT_EQ(o.run.err.find(server.password()), std::string::npos) << "the password reached the log";
         }},
        {"MariaDB's reason for a wrong password, with its SQLSTATE", "type passwordField not-the-one\n" + rejected, 1,
         [&server](const TemporaryHome& home) { return mariadbConnection(home, server, "mariadb", server.subname()); },
         [&server](const Outcome& o) {
             ASSERT_EQ(alertsOf(o).size(), 1u);
             const std::string alert = alertsOf(o)[0];
             // "using password: YES" shows that the typed password was really sent; had the field
             // stayed empty, the server would say NO.
             EXPECT_NE(alert.find("Access denied for user '" + server.user() + "'@'127.0.0.1' (using password: YES)"),
                       std::string::npos)
                 << alert;
             EXPECT_NE(alert.find("(SQLState 28000)"), std::string::npos) << alert;
         }},
        {"an unknown database through a MySQL URL", typed + rejected, 1,
         [&server, port](const TemporaryHome& home) {
             // The user and password are right here, so that the missing database is the only
             // thing left for the server to refuse.
             return mariadbConnection(home, server, "mysql", "//127.0.0.1:" + port + "/nosuchdb");
         },
         [](const Outcome& o) {
             ASSERT_EQ(alertsOf(o).size(), 1u);
             const std::string alert = alertsOf(o)[0];
             EXPECT_NE(alert.find("Unknown database 'nosuchdb'"), std::string::npos) << alert;
             EXPECT_NE(alert.find("(SQLState 42000)"), std::string::npos) << alert;
         }},
        {"a silent MySQL port is answered within the bound", typed + rejected, 1,
         [&server](const TemporaryHome& home) {
             // Only the user name and password are the real server's; the address is the silent
             // listener's, so the login never gets an answer.
             const std::string subname = "//127.0.0.1:" + std::to_string(silentServer().port()) + "/app";
             return mariadbConnection(home, server, "mysql", subname, {"-JDBCValidationTimeout", "2"});
         },
         [](const Outcome& o) {
             ASSERT_EQ(alertsOf(o).size(), 1u);
             EXPECT_EQ(alertsOf(o)[0], "The server did not answer within 2 seconds (jdbc:mysql://127.0.0.1:" +
                                           std::to_string(silentServer().port()) + "/app).");
         }},
    };
}

// Qt is drawn offscreen, and once more on a headless Wayland compositor
// (Debian's desktop runs on Wayland), which has no keyboard or pointer.
enum class Toolkit { Headless, Qt, QtOnWayland };

// The result becomes the last part of the test's name, where GoogleTest allows no spaces or
// dashes. The switch has no default, so that a compiler can warn when a new toolkit is not named
// here.
std::string toolkitName(const ::testing::TestParamInfo<Toolkit>& info) {
    switch (info.param) {
    case Toolkit::Headless: return "Headless";
    case Toolkit::Qt: return "Qt";
    case Toolkit::QtOnWayland: return "QtOnWayland";
    }
    return "Unknown";
}

// One instance is made for each test and toolkit. Tests reach the host through play, or through
// useToolkit when they need an environment of their own; calling runScript without either would
// test the headless toolkit three times.
class HostEndToEnd : public ::testing::TestWithParam<Toolkit> {
protected:
    // Only the Wayland runs need preparing, each with a compositor of its own. Missing packages
    // skip the test, while a compositor that is installed but does not start fails it; in both
    // cases GoogleTest does not run the test's body.
    void SetUp() override {
        if (GetParam() != Toolkit::QtOnWayland) return;
        if (std::optional<std::string> missing = HeadlessWeston::missingPackages())
            GTEST_SKIP() << "Wayland runs need the Debian packages " << *missing;
        m_weston = std::make_unique<HeadlessWeston>();
        ASSERT_TRUE(m_weston->isRunning()) << m_weston->error();
    }

    /// Puts the toolkit of the test's parameter into a run's options and
    /// environment.
    void useToolkit(std::vector<std::string>& arguments, std::map<std::string, std::string>& environment) const {
        // Nothing to add: without a --toolkit option the host runs headless.
        if (GetParam() == Toolkit::Headless) return;
        arguments.insert(arguments.begin(), {"--toolkit", "qt"});
        // Set only for Wayland runs, so a null pointer here means Qt drawn offscreen. The
        // compositor's variables replace entries of the same name.
        if (m_weston) {
            for (const auto& [name, value] : m_weston->clientEnvironment()) environment[name] = value;
        } else {
            environment["QT_QPA_PLATFORM"] = "offscreen";
        }
    }

    // Takes the options by value because useToolkit puts its own in front of them.
    HostRun play(const TemporaryHome& home, const std::string& script, std::vector<std::string> arguments) {
        std::map<std::string, std::string> environment;
        useToolkit(arguments, environment);
        return runScript(home, script, std::move(arguments), environment);
    }

    void playEveryCase(const std::vector<Case>& table) {
        for (const Case& c : table) {
            // The whole table is one test, so this trace is what tells which case a failure
            // belongs to.
            SCOPED_TRACE(c.name);
            // A new home for each case keeps databases, templates and defaults of one from
            // changing the result of the next.
            TemporaryHome home;
            std::vector<std::string> arguments = c.arguments ? c.arguments(home) : std::vector<std::string>{};
            std::string script = c.script;
            // Every occurrence is replaced; 5 is the length of "$HOME". The search begins at the
            // front again each time, so it ends only because the home's path does not contain that
            // word itself. Options are not expanded: they get the home as an argument instead.
            for (std::size_t at; (at = script.find("$HOME")) != std::string::npos;)
                script.replace(at, 5, home.path());
            HostRun run = play(home, script, arguments);
            // EXPECT, not ASSERT: the case's check still runs and often tells more about the
            // reason than the status does.
            EXPECT_EQ(run.status, c.status) << run.err;
            // A crash inside the process with the JVM's handlers installed
            // leaves its report in the working directory.
            EXPECT_EQ(run.err.find("A fatal error has been detected"), std::string::npos) << run.err;
            Outcome outcome{run, home, printedDictionaries(run.out)};
            if (c.check) c.check(outcome);
        }
    }

private:
    // Null except in Wayland runs. It is released with the fixture, after the test's last host has
    // ended.
    std::unique_ptr<HeadlessWeston> m_weston;
};

TEST_P(HostEndToEnd, EveryCaseEndsWithItsStatusAndOutput) { playEveryCase(cases()); }

TEST_P(HostEndToEnd, EveryMariaDBCaseEndsWithItsStatusAndOutput) {
    std::string error;
    const MariaDBServer* server = mariadbServer(error);
    // Skips only where the package is not installed. A server that is there but fails to start is
    // a failure, reported with its reason by the assertion below.
    if (!server && !MariaDBServer::isAvailable())
        GTEST_SKIP() << "needs Debian's package " << MariaDBServer::kPackage << ": " << error;
    ASSERT_TRUE(server) << error;
    playEveryCase(mariadbCases(*server));
}

// The outputs are compared character by character. The default connection's subname is a path
// inside the home, which would differ between the two runs, so the script chooses a template
// first.
TEST_P(HostEndToEnd, AllowsCreationChangesNothing) {
    const std::string script = "choose templatePopup Sybase\ntype passwordField pw\nclick connectButton\n";
    // Two homes, so that nothing the first run stores can influence the second.
    TemporaryHome without, with;
    HostRun plain = play(without, script, {"--no-validate"});
    HostRun creating = play(with, script, {"--no-validate", "--allows-creation"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(creating.status, 0) << creating.err;
    EXPECT_EQ(plain.out, creating.out);
}

TEST_P(HostEndToEnd, AStepAPersonCouldNotTakeIsRefusedByItsLine) {
    TemporaryHome home;
    HostRun run = play(home, "type passwordField x\nclick deleteButton\n", {"--no-validate"});
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("steps.script:2:1: cannot click deleteButton: 'deleteButton' is disabled"), std::string::npos)
        << run.err;
}

// The JVM is made ready while the panel shows. The JVM announces each
// creation with the options it picked up from JAVA_TOOL_OPTIONS, which tells
// how many JVMs a run started and when.
TEST_P(HostEndToEnd, TheDriverIsWarmedWhileThePanelShowsAndOnlyThen) {
    const char* kCreated = "Picked up JAVA_TOOL_OPTIONS";
    // Unlike Case, it carries a value for JAVA_TOOL_OPTIONS, and its options are a plain list
    // because no case here writes files into the home first.
    struct WarmUpCase {
        const char* name;
        std::string script;
        int status;
        std::vector<std::string> arguments;
        // Must not be empty, or the JVM would announce nothing and the counts would prove nothing.
        // The probe property merely causes the announcement; the unknown -XX option makes the
        // JVM's creation fail.
        std::string javaToolOptions;
        std::function<void(const Outcome&)> check;
    };
    const std::vector<WarmUpCase> warmUpCases = {
        {"a Connect at once waits for the warm-up and shares its JVM", "click connectButton\n", 0, {},
         "-Dsignbox.probe=1",
         [&](const Outcome& o) {
             // Exactly one: two would mean that the validation started a JVM beside the warm-up's.
             EXPECT_EQ(o.run.countErrLines(kCreated), 1) << o.run.err;
             EXPECT_EQ(o.run.countErrLines(kAssertLine), 1) << o.run.err;
             // The user's database is made by the validation, never by the warm-up.
             EXPECT_TRUE(std::filesystem::exists(o.home.path() + "/data/signbox/default.mv.db"));
         }},
        {"a panel that is only shown and cancelled ends silently, whatever the warm-up was doing",
         "print\nclick cancelButton\n", 1, {}, "-Dsignbox.probe=1",
         [&](const Outcome& o) {
             // The exit waits for no warm-up: the JVM may not have been made yet.
             EXPECT_LE(o.run.countErrLines(kCreated), 1) << o.run.err;
             EXPECT_EQ(o.run.countErrLines(kAssertLine), 0) << o.run.err;
             ASSERT_EQ(o.printed.size(), 1u) << o.run.out;
             EXPECT_TRUE(alertsOf(o).empty()) << o.run.out;
             // The panel's own modal session and no other: an alert raised by the warm-up would
             // make it deeper.
             EXPECT_EQ(stringAt(o.printed[0], {"modalDepth"}), "1");
             EXPECT_FALSE(std::filesystem::exists(o.home.path() + "/data/signbox")) << "the user's database was touched";
         }},
        {"without validation no JVM is started", "click connectButton\n", 0, {"--no-validate"}, "-Dsignbox.probe=1",
         [&](const Outcome& o) { EXPECT_EQ(o.run.countErrLines(kCreated), 0) << o.run.err; }},
        {"a failed warm-up is shown only when the user confirms",
         "print\nclick connectButton\nprint\nanswer alert default\nclick cancelButton\n", 1, {},
         "-XX:+NoSuchOptionAnywhere",
         [&](const Outcome& o) {
             // The first state is printed before the user confirms and must show no alert, whether
             // or not the warm-up has failed by then; the second is printed after Connect and must
             // show exactly one.
             ASSERT_EQ(o.printed.size(), 2u) << o.run.out;
             EXPECT_TRUE(alertsOf(o, 0).empty()) << o.run.out;
             ASSERT_EQ(alertsOf(o, 1).size(), 1u) << o.run.out;
             EXPECT_NE(alertsOf(o, 1)[0].find("could not be started"), std::string::npos) << alertsOf(o, 1)[0];
             EXPECT_NE(alertsOf(o, 1)[0].find("JAVA_TOOL_OPTIONS"), std::string::npos) << alertsOf(o, 1)[0];
         }},
    };
    for (const WarmUpCase& c : warmUpCases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        // A copy, because the table is constant and useToolkit inserts options.
        std::vector<std::string> arguments = c.arguments;
        std::map<std::string, std::string> environment{{"JAVA_TOOL_OPTIONS", c.javaToolOptions}};
        useToolkit(arguments, environment);
        HostRun run = runScript(home, c.script, arguments, environment);
        EXPECT_EQ(run.status, c.status) << run.err;
        Outcome outcome{run, home, printedDictionaries(run.out)};
        // Called without a test for null, so each entry of this table needs a check.
        c.check(outcome);
    }
}

// Each TEST_P above becomes three tests, one for each toolkit, and the same expectations have to
// hold on all of them.
INSTANTIATE_TEST_SUITE_P(Toolkits, HostEndToEnd,
                         ::testing::Values(Toolkit::Headless, Toolkit::Qt, Toolkit::QtOnWayland), toolkitName);

}  // namespace
}  // namespace hosttest
