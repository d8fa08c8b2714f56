// A real PostgreSQL server behind the panel: the server's own reason reaches
// the user, the user corrects the entries and confirms, and every attempt is
// logged without the password.
#include <gtest/gtest.h>

#include "host/testing/postgres_server.h"
#include "host_process.h"
#include "printed_output.h"

namespace hosttest {
namespace {

using signbox::testing::PostgresServer;

// A script word in double quotes, whatever the text holds.
std::string quotedWord(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

TEST(HostPostgres, ARejectedPasswordIsCorrectedAndConfirmed) {
    std::string error;
    std::unique_ptr<PostgresServer> server = PostgresServer::start(error);
    if (!server && !PostgresServer::isAvailable()) GTEST_SKIP() << "PostgreSQL is not installed: " << error;
    ASSERT_TRUE(server) << error;

    TemporaryHome home;
    std::string connection = home.writeFile("pg.plist", "{ protocol = jdbc; subprotocol = postgresql; subname = \"" +
                                                            server->subname() + "\"; JDBCDriverName = org.postgresql.Driver; username = " +
                                                            quotedWord(server->user()) +
                                                            "; password = \"\"; extraClasspath = \"\"; modelName = Sales; }");
    // Two rejected attempts, a wrong password then an unknown user with the
    // right password, and the corrected third.
    const std::string script = "type passwordField \"not-the-password\"\n"
                               "click connectButton\n"
                               "answer alert default\n"
                               "type usernameField nobody_here\n"
                               "type passwordField " + quotedWord(server->password()) + "\n"
                               "click connectButton\n"
                               "print\n"
                               "answer alert default\n"
                               "type usernameField " + quotedWord(server->user()) + "\n"
                               "click connectButton\n";
    HostRun run = runScript(home, script, {"--connection", connection});
    ASSERT_EQ(run.status, 0) << run.err << run.out;

    std::vector<ns::Dictionary> printed = printedDictionaries(run.out);
    ASSERT_EQ(printed.size(), 2u) << run.out;
    std::vector<std::string> alerts = alertMessages(printed[0]);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_NE(alerts[0].find("password authentication failed for user \"" + server->user() + "\""), std::string::npos)
        << alerts[0];
    EXPECT_NE(alerts[0].find("28P01"), std::string::npos) << alerts[0];
    EXPECT_NE(alerts[1].find("password authentication failed for user \"nobody_here\""), std::string::npos)
        << alerts[1];
    // The panel came back with the user's entries after the rejection.
    EXPECT_EQ(stringAt(printed[0], {"windows", "jdbcPanel", "controls", "usernameField", "text"}), "nobody_here");

    const ns::Dictionary& result = printed[1];
    EXPECT_EQ(stringAt(result, {"username"}), server->user());
    EXPECT_EQ(stringAt(result, {"password"}), server->password());
    EXPECT_EQ(stringAt(result, {"modelName"}), "Sales");

    EXPECT_EQ(run.countErrLines("assertConnectionDictionaryIsValid]"), 3) << run.err;
    EXPECT_EQ(run.err.find(server->password()), std::string::npos) << "the password reached the log";
    EXPECT_EQ(run.err.find("not-the-password"), std::string::npos) << "a password reached the log";
    EXPECT_EQ(run.out.find("not-the-password"), std::string::npos) << "a password was shown in the clear";
}

}  // namespace
}  // namespace hosttest
