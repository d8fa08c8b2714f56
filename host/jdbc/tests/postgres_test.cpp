// Validation against a real PostgreSQL server started for these tests, and
// against loopback ports that refuse or never answer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "host/jdbc/bounded_wait.h"
#include "host/jdbc/jdbc_adaptor.h"
#include "host/jdbc/tests/test_support.h"
#include "host/testing/postgres_server.h"

using jdbc::testing::connection;
using jdbc::testing::validationFailure;
using signbox::testing::PostgresServer;

namespace {

class PostgresValidation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        s_server = PostgresServer::start(error).release();
        if (!s_server) s_error = error;
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override { ASSERT_NE(s_server, nullptr) << s_error; }

    static ns::Dictionary pg(const std::string& password, const std::string& database = "postgres") {
        std::string subname = "//127.0.0.1:" + std::to_string(s_server->port()) + "/" + database;
        return connection("postgresql", subname, "org.postgresql.Driver", s_server->user(), password);
    }

    static PostgresServer* s_server;
    static std::string s_error;
};

PostgresServer* PostgresValidation::s_server = nullptr;
std::string PostgresValidation::s_error;

// A loopback listener that completes the TCP handshake (the kernel does that
// for a listening socket) and then never says a word.
class SilentListener {
public:
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace

TEST_F(PostgresValidation, TheRightPasswordIsAcceptedIntact) {
    // The fixture's password holds a non-ASCII letter and a character beyond U+FFFF, which
    // reach the server only if the Java string is built from UTF-16.
    EXPECT_EQ(validationFailure(pg(s_server->password())), "");
}

TEST_F(PostgresValidation, TheServersReasonsReachTheUser) {
    const std::string user = s_server->user();
    struct Case {
        const char* name;
        ns::Dictionary dictionary;
        std::string reason;
    };
    const Case cases[] = {
        {"wrong password", pg("not the password"),
         "FATAL: password authentication failed for user \"" + user + "\" (SQLState 28P01)"},
        {"unknown database", pg(s_server->password(), "nosuchdb"),
         "FATAL: database \"nosuchdb\" does not exist (SQLState 3D000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validationFailure(c.dictionary), c.reason);
    }
}

TEST_F(PostgresValidation, TheDeepestCauseIsAddedWhenTheTopMessageSaysNothing) {
    // SASLprep forbids this character; the driver's own message is generic
    // and only its cause says what is wrong.
    std::string reason = validationFailure(pg("bad\u0007password"));
    EXPECT_NE(reason.find("Something unusual has occurred"), std::string::npos) << reason;
    EXPECT_NE(reason.find("Cause: "), std::string::npos) << reason;
    EXPECT_NE(reason.find("Prohibited character"), std::string::npos) << reason;
    EXPECT_NE(reason.find("(SQLState "), std::string::npos) << reason;
}

TEST(UnansweringServers, ARefusedPortIsReportedByTheDriver) {
    int port = signbox::testing::freeLoopbackPort();
    std::string reason = validationFailure(
        connection("postgresql", "//127.0.0.1:" + std::to_string(port) + "/x", "org.postgresql.Driver", "u", "p"));
    EXPECT_EQ(reason, "Connection to 127.0.0.1:" + std::to_string(port) +
                          " refused. Check that the hostname and port are correct and that the postmaster is accepting "
                          "TCP/IP connections. Cause: java.net.ConnectException: Connection refused (SQLState 08001)");
}

// The driver's own wait for the answer to its SSL request ends after 5 s;
// with a longer bound the user must still read that the server did not
// answer within it, not the driver's "Read timed out".
TEST(UnansweringServers, ABoundLongerThanTheDriversSslWaitIsStillOurs) {
    SilentListener listener;
    ASSERT_NE(listener.port(), 0);
    const std::string subname = "//127.0.0.1:" + std::to_string(listener.port()) + "/x";
    std::string reason =
        validationFailure(connection("postgresql", subname, "org.postgresql.Driver", "u", "p"), 6000);
    EXPECT_EQ(reason, "The server did not answer within 6 seconds (jdbc:postgresql:" + subname + ").");
}

TEST(UnansweringServers, ASilentServerIsGivenUpOnAfterTheTimeBound) {
    SilentListener listener;
    ASSERT_NE(listener.port(), 0);
    const std::string url = "jdbc:postgresql://127.0.0.1:" + std::to_string(listener.port()) + "/x";
    struct Case {
        const char* name;
        std::string sslmode;
    };
    // With SSL the driver waits for the answer to its SSL request; without,
    // for the answer to its start-up message.
    const Case cases[] = {{"ssl preferred", ""}, {"ssl disabled", "?sslmode=disable"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = std::chrono::steady_clock::now();
        std::string reason = validationFailure(
            connection("postgresql", url.substr(std::string("jdbc:postgresql:").size()) + c.sslmode,
                       "org.postgresql.Driver", "u", "p"),
            1500);
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(reason, "The server did not answer within 1.5 seconds (" + url + c.sslmode + ").");
        // The bound is the point of the behaviour, so it is checked, with
        // room for a loaded machine.
        EXPECT_LT(waited, std::chrono::seconds(8));
    }
}
