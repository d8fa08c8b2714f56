// Validation through the host with the real drivers in the host's JVM: the
// demo that scripts/run plays without a display, and URLs that carry
// passwords. The other validations through the host are cases of the
// end-to-end table, played on both toolkits.
#include <gtest/gtest.h>

#include <filesystem>

#include "host_process.h"
#include "printed_output.h"
#include "test_connections.h"

namespace hosttest {
namespace {

const char* kAssertLine = "assertConnectionDictionaryIsValid]";

// Its whole output reads as one property list, and with --json as JSON
// Lines, the same documents in each.
TEST(HostValidation, TheShippedDemoRunsToAConfirmedConnectionInOutputAProgramReads) {
    TemporaryHome home;
    HostRun run = runHost(home, {"--script", SIGNBOX_SOURCE_DIR "/host/demo/demo.script"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<ns::Dictionary> printed = printedDictionaries(run.out);
    ASSERT_EQ(printed.size(), 2u) << run.out;  // one state, while the alert shows, then the dictionary
    EXPECT_EQ(alertMessages(printed[0]).size(), 1u);
    EXPECT_EQ(stringAt(printed[1], {"JDBCDriverName"}), "org.h2.Driver");
    EXPECT_EQ(run.countErrLines(kAssertLine), 2) << run.err;

    HostRun json = runHost(home, {"--json", "--script", SIGNBOX_SOURCE_DIR "/host/demo/demo.script"});
    ASSERT_EQ(json.status, 0) << json.err;
    std::vector<ns::Dictionary> documents = jsonDocuments(json.out);
    ASSERT_EQ(documents.size(), 2u) << json.out;
    const ns::Dictionary* state = documents[0].dictionaryForKey("state");
    ASSERT_TRUE(state) << json.out;
    // The panel shows the same as it did in the first run, bar the driver's
    // message, which names the run's own database.
    EXPECT_EQ(alertMessages(*state).size(), alertMessages(printed[0]).size());
    EXPECT_EQ(*state->dictionaryForKey("windows"), *printed[0].dictionaryForKey("windows"));
    const ns::Dictionary* connection = documents[1].dictionaryForKey("connection");
    ASSERT_TRUE(connection) << json.out;
    EXPECT_EQ(*connection, printed[1]);
}

TEST(HostValidation, NoURLFormPutsItsPasswordInTheLogOrTheAlert) {
    TemporaryHome home;
    const std::string port = std::to_string(closedLoopbackPort());
    struct Case {
        const char* name;
        std::string subprotocol, subname, driver, secret, shownURL;
    };
    const Case cases[] = {
        {"query parameter", "postgresql", "//127.0.0.1:" + port + "/app?user=app&password=topsecret9",
         "org.postgresql.Driver", "topsecret9", "jdbc:postgresql://127.0.0.1:" + port + "/app?user=app&password=********"},
        {"semicolon parameter", "h2", home.path() + "/nothere;PASSWORD=secretpw;IFEXISTS=TRUE", "org.h2.Driver",
         "secretpw", "jdbc:h2:" + home.path() + "/nothere;PASSWORD=********;IFEXISTS=TRUE"},
        {"user information", "postgresql", "//app:in-userinfo7@127.0.0.1:" + port + "/app", "org.postgresql.Driver",
         "in-userinfo7", "jdbc:postgresql://app:********@127.0.0.1:" + port + "/app"},
        {"Oracle user and password", "oracle", "thin:scott/tiger77@127.0.0.1:" + port + ":ORCL",
         "oracle.jdbc.OracleDriver", "tiger77", "jdbc:oracle:thin:scott/********@127.0.0.1:" + port + ":ORCL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string connection = home.writeFile("c.plist", connectionText(c.subprotocol, c.subname, c.driver));
        HostRun run = runScript(home, R"(
            click connectButton
            print
            answer alert default
            click cancelButton
        )", {"--connection", connection});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.find(c.secret), std::string::npos) << run.err;
        EXPECT_EQ(run.countErrLines("URL=" + c.shownURL + " user=sa> " + kAssertLine), 1) << run.err;
        std::vector<ns::Dictionary> printed = printedDictionaries(run.out);
        ASSERT_EQ(printed.size(), 1u) << run.out;
        for (const std::string& alert : alertMessages(printed[0]))
            EXPECT_EQ(alert.find(c.secret), std::string::npos) << alert;
    }
}

}  // namespace
}  // namespace hosttest
