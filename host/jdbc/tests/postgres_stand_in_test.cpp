// The warm-up's stand-in PostgreSQL server, met by the real driver: a
// session it lets in, a password login it refuses once the driver has
// hashed the password, and clients that are not the driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "host/jdbc/postgres_stand_in.h"
#include "host/jdbc/tests/test_support.h"

using jdbc::PostgresStandIn;
using jdbc::testing::connection;
using jdbc::testing::validationFailure;
using ::testing::HasSubstr;

namespace {

std::string subname(const PostgresStandIn& standIn) { return "//127.0.0.1:" + std::to_string(standIn.port()) + "/warm-up"; }

// Connects, sends `bytes` and closes, as a client that is not the driver.
void sendRaw(const PostgresStandIn& standIn, const std::string& bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(standIn.port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (!bytes.empty()) {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    ::close(fd);
}

}  // namespace

TEST(PostgresStandIn, TheDriverConnectsAndItsPasswordLoginIsRefusedAfterTheExchange) {
    PostgresStandIn standIn;
    ASSERT_NE(standIn.port(), 0);
    EXPECT_EQ(validationFailure(connection("postgresql", subname(standIn), "org.postgresql.Driver", "someone")), "");
    // The refusal comes after the SCRAM exchange: without a password the
    // driver stops before it, in words of its own.
    const std::string refused = validationFailure(
        connection("postgresql", subname(standIn), "org.postgresql.Driver", PostgresStandIn::kPasswordUser, "made-up"));
    EXPECT_THAT(refused, HasSubstr("password authentication failed for user \"warm-up-password\""));
    EXPECT_THAT(refused, HasSubstr("28P01"));
    EXPECT_EQ(standIn.served(), 2);
}

TEST(PostgresStandIn, ClientsThatAreNotTheDriverAreDroppedAndTheNextIsServed) {
    PostgresStandIn standIn;
    ASSERT_NE(standIn.port(), 0);
    const std::string cases[] = {
        "",                                            // connects and goes
        std::string("\0\0\0\x08\x12\x34\x56\x78", 8),  // an unknown start-up code
        std::string("\xff\xff\xff\xff", 4),           // a length no message has
        std::string("\0\0\0\x02", 4),                  // a length shorter than itself
        "GET / HTTP/1.1\r\n\r\n",
    };
    for (const auto& bytes : cases) sendRaw(standIn, bytes);
    EXPECT_EQ(validationFailure(connection("postgresql", subname(standIn), "org.postgresql.Driver", "someone")), "");
    EXPECT_EQ(standIn.served(), 1);
}

TEST(PostgresStandIn, WhenToldToStopItDropsWhoeverWaitsSoTheDriverReturns) {
    std::atomic<bool> stop{false};
    PostgresStandIn standIn(&stop);
    ASSERT_NE(standIn.port(), 0);
    stop = true;
    const std::string failure =
        validationFailure(connection("postgresql", subname(standIn), "org.postgresql.Driver", "someone"), 5000);
    EXPECT_NE(failure, "");
    EXPECT_THAT(failure, ::testing::Not(HasSubstr("did not answer within")));
}
