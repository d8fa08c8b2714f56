// Validation through the host with the real drivers in the host's JVM: the
// embedded database, rejections, a missing driver archive and servers that
// cannot be reached.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "host_process.h"
#include "printed_output.h"

namespace hosttest {
namespace {

const char* kAssertLine = "assertConnectionDictionaryIsValid]";

std::string connectionText(const std::string& subprotocol, const std::string& subname, const std::string& driver,
                           const std::string& extraClasspath = "") {
    return "{ protocol = jdbc; subprotocol = \"" + subprotocol + "\"; subname = \"" + subname +
           "\"; JDBCDriverName = \"" + driver + "\"; username = sa; password = \"\"; extraClasspath = \"" +
           extraClasspath + "\"; }";
}

// A loopback socket that listens but never answers: the kernel completes
// connections into its backlog, and nothing ever reads them.
class SilentListener {
public:
    SilentListener() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_fd, 8) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen on the loopback interface";
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (m_fd >= 0) close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

int closedLoopbackPort() {
    SilentListener listener;  // bound and closed again: nothing listens there afterwards
    return listener.port();
}

TEST(HostValidation, TheEmbeddedDefaultDatabaseAcceptsAndIsCreated) {
    TemporaryHome home;
    HostRun run = runScript(home, "click connectButton\n");
    ASSERT_EQ(run.status, 0) << run.err;
    ns::Dictionary result = parseDictionary(run.out);
    const std::string database = home.path() + "/data/signbox/default";
    EXPECT_EQ(stringAt(result, {"subname"}), database);
    EXPECT_EQ(stringAt(result, {"JDBCDriverName"}), "org.h2.Driver");
    EXPECT_TRUE(std::filesystem::exists(database + ".mv.db"));
    EXPECT_EQ(run.countErrLines(kAssertLine), 1) << run.err;
}

TEST(HostValidation, TheShippedDemoRunsToAConfirmedConnection) {
    TemporaryHome home;
    HostRun run = runHost(home, {"--script", SIGNBOX_SOURCE_DIR "/host/demo/demo.script"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<ns::Dictionary> printed = printedDictionaries(run.out);
    ASSERT_EQ(printed.size(), 3u) << run.out;  // two states, then the dictionary
    EXPECT_EQ(alertMessages(printed[1]).size(), 1u);
    EXPECT_EQ(stringAt(printed[2], {"JDBCDriverName"}), "org.h2.Driver");
    EXPECT_EQ(run.countErrLines(kAssertLine), 2) << run.err;
}

TEST(HostValidation, ARejectionThenCancelPrintsNothing) {
    TemporaryHome home;
    const std::string missing = home.path() + "/nothere";
    std::string connection =
        home.writeFile("c.plist", connectionText("h2", missing + ";IFEXISTS=TRUE", "org.h2.Driver"));
    HostRun run = runScript(home, R"(
        click connectButton
        answer alert default
        click cancelButton
    )", {"--connection", connection});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.countErrLines(kAssertLine), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(missing + ".mv.db"));
}

TEST(HostValidation, AMissingDriverArchiveIsNamedInTheAlert) {
    TemporaryHome home;
    const std::string jar = home.path() + "/drivers/vendor-jdbc.jar";
    std::string connection =
        home.writeFile("c.plist", connectionText("vendor", "//db.example:1/x", "com.example.VendorDriver",
                                                 "/usr/share/java/h2.jar:" + jar));
    HostRun run = runScript(home, R"(
        click connectButton
        print
        answer alert default
        click cancelButton
    )", {"--connection", connection});
    EXPECT_EQ(run.status, 1) << run.err;
    std::vector<ns::Dictionary> printed = printedDictionaries(run.out);
    ASSERT_EQ(printed.size(), 1u) << run.out;
    std::vector<std::string> alerts = alertMessages(printed[0]);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find(jar), std::string::npos) << alerts[0];
    EXPECT_EQ(alerts[0].find("/usr/share/java/h2.jar:"), std::string::npos) << "only the missing entry is named";
}

TEST(HostValidation, UnreachableServersAreAnsweredWithinTheTimeBound) {
    TemporaryHome home;
    SilentListener silent;
    struct Case {
        const char* name;
        int port;
        std::string reason;
    };
    const Case cases[] = {
        {"nothing listens", closedLoopbackPort(), "refused"},
        {"a listener that never answers", silent.port(), "did not answer within 2 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string subname = "//127.0.0.1:" + std::to_string(c.port) + "/postgres";
        std::string connection =
            home.writeFile("c.plist", connectionText("postgresql", subname, "org.postgresql.Driver"));
        HostRun run = runScript(home, R"(
            click connectButton
            print
            answer alert default
            click cancelButton
        )", {"--connection", connection, "-JDBCValidationTimeout", "2"});
        EXPECT_EQ(run.status, 1) << run.err;
        std::vector<ns::Dictionary> printed = printedDictionaries(run.out);
        ASSERT_EQ(printed.size(), 1u) << run.out;
        std::vector<std::string> alerts = alertMessages(printed[0]);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].find(c.reason), std::string::npos) << alerts[0];
    }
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
