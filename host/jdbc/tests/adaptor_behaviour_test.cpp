// What the adaptor promises around a validation: the progress notice, the
// time bound on abandoned work, the timeout setting, and keeping the
// password to itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/jdbc/bounded_wait.h"
#include "host/jdbc/driver_text.h"
#include "host/jdbc/jdbc_adaptor.h"
#include "host/jdbc/server_sockets.h"
#include "host/jdbc/tests/test_support.h"
#include "host/jdbc/validation_timeout.h"
#include "platform/defaults/user_defaults.h"
#include "platform/foundation/exception.h"
#include "platform/foundation/log.h"
#include "platform/foundation/tests/temporary_folder.h"

using namespace std::chrono_literals;
using jdbc::testing::connection;
using ns::testing::TemporaryFolder;
using jdbc::testing::validationFailure;

namespace {

// Records every progress notice; asks to cancel from the notice numbered
// `cancelAt` on (counting from 1), never when it is 0.
struct ProgressRecorder {
    std::vector<std::string> notices;
    std::size_t cancelAt = 0;
    // The callback holds a pointer to this recorder, which must outlive the adaptor that calls it.
    std::function<bool(const std::string&)> callback() {
        return [this](const std::string& text) {
            notices.push_back(text);
            // False asks for cancelling. The notice has been counted by now, so with cancelAt 3
            // the first two return true and the third returns false.
            return cancelAt == 0 || notices.size() < cancelAt;
        };
    }
};

// Gives the reason of a failed validation, or an empty string when the dictionary is valid. An
// exception of another type is not caught and fails the test.
std::string validationFailureWith(const ns::Dictionary& dictionary, ProgressRecorder& recorder,
                                  std::chrono::milliseconds timeout) {
    jdbc::JDBCAdaptor::Settings settings;
    settings.timeout = timeout;
    settings.progress = recorder.callback();
    jdbc::JDBCAdaptor adaptor(settings);
    adaptor.setConnectionDictionary(dictionary);
    try {
        adaptor.assertConnectionDictionaryIsValid();
        return "";
    } catch (const ns::Exception& e) {
        return e.reason();
    }
}

// Abandoned workers of earlier tests end on their own once their driver's
// timeouts fire; tests that count them wait for that first.
bool waitForAbandonedWorkersToEnd() {
    // Waits for at most 200 steps of 50 ms, ten seconds in all; the caller learns from the result
    // whether the count reached zero.
    for (int i = 0; i < 200 && jdbc::abandonedWorkers() > 0; ++i) std::this_thread::sleep_for(50ms);
    return jdbc::abandonedWorkers() == 0;
}

// Listens but never accepts. The kernel completes the TCP handshake by itself, so a driver
// connects and then waits for an answer that does not come. The caller closes the returned
// descriptor.
int silentListener(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 8);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Reads to the end of the stream rather than by file size, because files under /proc report a size
// of zero. A file that cannot be opened gives an empty string.
std::string fileText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(AdaptorProgress, ShowsTheURLAndSecondsWhileWaitingAndClearsAfter) {
    const std::string password = "correct-horse-battery";
    int port = 0;
    int fd = silentListener(port);
    ProgressRecorder recorder;
    const std::string subname = "//127.0.0.1:" + std::to_string(port) + "/x";
    // The bound of 1200 ms is long enough for the count to reach "1 s" and still ends the attempt
    // soon after.
    EXPECT_NE(validationFailureWith(connection("postgresql", subname, "org.postgresql.Driver", "u", password), recorder,
                                    1200ms),
              "");
    ::close(fd);

    const std::vector<std::string>& progress = recorder.notices;
    const std::string prefix = "Connecting to jdbc:postgresql:" + subname + " \u2014 ";
    // About twelve ticks fit into the bound at 100 ms each; asking for five leaves room for a slow
    // machine.
    ASSERT_GE(progress.size(), 5u);
    EXPECT_EQ(progress.front(), prefix + "0 s");
    // Searched for anywhere in the list, since the number of ticks within a second is not fixed.
    EXPECT_NE(std::find(progress.begin(), progress.end(), prefix + "1 s"), progress.end());
    // An empty notice is what clears the display.
    EXPECT_EQ(progress.back(), "");
    for (const auto& text : progress) EXPECT_EQ(text.find(password), std::string::npos);
}

TEST(AdaptorProgress, AQuickValidationAlsoEndsWithTheNoticeCleared) {
    ProgressRecorder recorder;
    // An empty reason means that the connection was accepted; the ten seconds are a ceiling that
    // should not matter.
    EXPECT_EQ(validationFailureWith(connection("h2", "mem:quick", "org.h2.Driver", "sa"), recorder, 10s), "");
    // A warm H2 connection takes milliseconds; at most the first tick fires.
    ASSERT_FALSE(recorder.notices.empty());
    EXPECT_EQ(recorder.notices.back(), "");
}

TEST(AdaptorProgress, CancellingAbandonsTheAttemptAtOnceAndSaysSo) {
    int port = 0;
    int fd = silentListener(port);
    ProgressRecorder recorder;
    // The third notice cancels. With a bound of 30 s, a timeout cannot be what ends the attempt.
    recorder.cancelAt = 3;
    const std::string subname = "//127.0.0.1:" + std::to_string(port) + "/x";
    const auto start = std::chrono::steady_clock::now();
    std::string reason =
        validationFailureWith(connection("postgresql", subname, "org.postgresql.Driver", "u", "pw"), recorder, 30s);
    const auto waited = std::chrono::steady_clock::now() - start;
    ::close(fd);
    EXPECT_EQ(reason, "The connection attempt was cancelled by the user (jdbc:postgresql:" + subname + ").");
    // Three ticks of about 100 ms, far from the 30 s bound.
    EXPECT_LT(waited, 10s);
    // Three ticks and the clearing notice: no further tick may arrive once the user has cancelled.
    ASSERT_EQ(recorder.notices.size(), 4u);
    EXPECT_EQ(recorder.notices.back(), "");
}

TEST(BoundedWait, AbandonedWorkersAreCappedPerServerAndFreedWhenTheyEnd) {
    ASSERT_TRUE(waitForAbandonedWorkersToEnd());
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto stuck = [release] {
        // Bounded, so that a failing test cannot leave it running for ever.
        for (int i = 0; i < 400 && !*release; ++i) std::this_thread::sleep_for(10ms);
        return std::optional<std::string>("late");
    };
    // Called as each is abandoned, and again while it runs on.
    auto abandonCalls = std::make_shared<std::atomic<int>>(0);
    const jdbc::WorkTarget silent{"silent.example:5432", [abandonCalls] { ++*abandonCalls; }};
    for (int i = 0; i < jdbc::kMaxAbandonedWorkers; ++i)
        EXPECT_EQ(jdbc::runBounded(stuck, 20ms, {}, 100ms, silent).status, jdbc::BoundedResult::Status::TimedOut);
    EXPECT_GE(abandonCalls->load(), jdbc::kMaxAbandonedWorkers);
    EXPECT_EQ(jdbc::abandonedWorkers("silent.example:5432"), jdbc::kMaxAbandonedWorkers);

    jdbc::BoundedResult refused = jdbc::runBounded([] { return std::optional<std::string>(); }, 1s, {}, 100ms, silent);
    EXPECT_EQ(refused.status, jdbc::BoundedResult::Status::Refused);
    EXPECT_EQ(refused.value, "Earlier connection attempts are still waiting for silent.example:5432, which did not "
                             "answer. Try again later.");
    // Another server, or a database without one, is not held up.
    for (const char* other : {"other.example:5432", "jdbc:h2:mem:"}) {
        jdbc::BoundedResult elsewhere =
            jdbc::runBounded([] { return std::optional<std::string>("reason"); }, 5s, {}, 100ms, {other, {}});
        EXPECT_EQ(elsewhere.status, jdbc::BoundedResult::Status::Finished) << other;
    }

    *release = true;
    ASSERT_TRUE(waitForAbandonedWorkersToEnd());
    jdbc::BoundedResult finished =
        jdbc::runBounded([] { return std::optional<std::string>("reason"); }, 5s, {}, 100ms, silent);
    EXPECT_EQ(finished.status, jdbc::BoundedResult::Status::Finished);
    EXPECT_EQ(finished.value, "reason");
}

TEST(ServerOfURL, NamesTheFirstServerWithItsPortAndNoUserInformation) {
    struct Case {
        const char* name;
        const char* url;
        int defaultPort;
        std::optional<std::string> server;
    };
    const Case cases[] = {
        {"host and port", "jdbc:postgresql://db.example:6543/sales", 5432, "db.example:6543"},
        {"the driver's port when none is named", "jdbc:hsqldb:hsql://db.example/sales", 9001, "db.example:9001"},
        {"user information left out", "jdbc:h2:tcp://sa:Secret9@db.example:9092/~/x", 9092, "db.example:9092"},
        {"the first of several hosts", "jdbc:postgresql://a.example:1,b.example:2/x", 5432, "a.example:1"},
        {"an IPv6 address", "jdbc:postgresql://[::1]:7000/x", 5432, "[::1]:7000"},
        {"parameters after the host", "jdbc:sqlserver://db.example:1433;databaseName=x", 0, "db.example:1433"},
        {"an embedded database", "jdbc:h2:/home/me/db", 9092, std::nullopt},
        {"no port and no default", "jdbc:unknown://db.example/x", 0, std::nullopt},
        {"a port that is no number", "jdbc:postgresql://db.example:5x/x", 5432, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<jdbc::ServerAddress> server = jdbc::serverOfURL(c.url, c.defaultPort);
        EXPECT_EQ(server ? std::optional<std::string>(server->name) : std::nullopt, c.server);
    }
}

TEST(ValidationTimeout, ParsesSecondsWhateverTheLocale) {
    struct Case {
        const char* text;
        // None marks a text that must be refused.
        std::optional<long long> milliseconds;
    };
    // The limits are tested from both sides: 3600 is accepted and 3601 is not. 0.0004 s is 0.4 ms
    // and must become 1, not a bound of zero. A comma is no decimal separator, in whatever locale.
    const Case cases[] = {
        {"10", 10000}, {" 2.5 ", 2500}, {"0.0004", 1}, {"3600", 3600000},
        {"0", std::nullopt}, {"-1", std::nullopt}, {"3601", std::nullopt}, {"2,5", std::nullopt},
        {"ten", std::nullopt}, {"", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"1e308", std::nullopt}, {"-5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = jdbc::parseTimeoutSeconds(c.text);
        // An assertion that stops the test, so that the comparison below does not read an expected
        // value that is absent.
        ASSERT_EQ(parsed.has_value(), c.milliseconds.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->count(), *c.milliseconds);
        }
    }
    // Exactly one second takes the singular.
    EXPECT_EQ(jdbc::timeoutReason(1000ms, "jdbc:x:y"), "The server did not answer within 1 second (jdbc:x:y).");
    // Fractions are shown to one decimal, so 0.25 is rounded up to 0.3.
    EXPECT_EQ(jdbc::timeoutReason(250ms, "jdbc:x:y"), "The server did not answer within 0.3 seconds (jdbc:x:y).");
}

TEST(AdaptorSecrets, ThePasswordStaysOutOfDescriptionLogReasonAndProcessState) {
    TemporaryFolder directory;
    const std::string database = (directory.folder() / "secret").string();
    const std::string password = "p4ss-w0rd-nobody-sees";
    // The database is made with another password, so the attempt is refused.
    ASSERT_EQ(validationFailure(connection("h2", database, "org.h2.Driver", "sa", "the-real-one")), "");

    std::vector<std::string> lines;
    ns::LogSink previous = ns::setLogSink([&](std::string_view line) { lines.emplace_back(line); });
    jdbc::JDBCAdaptor adaptor;
    adaptor.setConnectionDictionary(connection("h2", database, "org.h2.Driver", "sa", password));
    std::string reason;
    try {
        adaptor.assertConnectionDictionaryIsValid();
    } catch (const ns::Exception& e) {
        reason = e.reason();
    }
    ns::setLogSink(previous);

    EXPECT_NE(reason.find("Wrong user name or password"), std::string::npos) << reason;
    EXPECT_EQ(reason.find(password), std::string::npos);
    EXPECT_EQ(adaptor.description().find(password), std::string::npos);
    EXPECT_NE(adaptor.description().find("jdbc:h2:" + database), std::string::npos) << adaptor.description();
    for (const auto& line : lines) EXPECT_EQ(line.find(password), std::string::npos) << line;
    EXPECT_EQ(fileText("/proc/self/cmdline").find(password), std::string::npos);
    EXPECT_EQ(fileText("/proc/self/environ").find(password), std::string::npos);
    // The other keys are the caller's and stay as they were.
    EXPECT_EQ(adaptor.connectionDictionary(), connection("h2", database, "org.h2.Driver", "sa", password));
}

TEST(AdaptorSecrets, APasswordRepeatedByADriverIsMaskedInTheReason) {
    struct Case {
        const char* name;
        std::string reason, password, url, expected;
    };
    // Two rows show how replacements interact. With the password "****", the first four of five
    // stars become eight and the fifth stays, giving nine, so inserted masks are not masked again.
    // "tiger2" comes out as one mask with no 2 left behind, although "tiger" is a secret too.
    const Case cases[] = {
        {"each occurrence", "bad secret1 near secret1", "secret1", "", "bad ******** near ********"},
        {"a short password standing alone", "Error at position 12", "12", "", "Error at position ********"},
        {"a one-character password", "user x, password 'x'", "x", "", "user ********, password '********'"},
        {"not inside a longer word", "a subclass of class", "class", "", "a subclass of ********"},
        {"no password", "plain", "", "", "plain"},
        {"a password inside the mask's own text", "x ***** y", "****", "", "x ********* y"},
        {"secrets the URL carries", "Bad setting PASSWORD=secretpw in jdbc:h2:mem:x;PASSWORD=secretpw", "",
         "jdbc:h2:mem:x;PASSWORD=secretpw", "Bad setting PASSWORD=******** in jdbc:h2:mem:x;PASSWORD=********"},
        {"a longer secret masked whole", "tiger and tiger2", "tiger", "jdbc:x://u:tiger2@h/d",
         "******** and ********"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The secrets come from both the password and the URL, so a password written only in the
        // URL is masked as well.
        EXPECT_EQ(jdbc::maskSecrets(c.reason, jdbc::secretsOfConnection(c.password, c.url)), c.expected);
    }
}

// The masking applies to the driver's text only: the adaptor's own words
// stay whole, and the URL it quotes shows without its secrets.
TEST(AdaptorSecrets, TheAdaptorsOwnWordsAreNeitherMaskedNorGiveTheURLsSecretsAway) {
    struct Case {
        const char* name;
        ns::Dictionary dictionary;
        std::string expected;
    };
    // In the first row the password "class" is also a word of the adaptor's own sentence and must
    // stay readable there. In the second the URL's password is masked while its user name remains.
    const Case cases[] = {
        {"a password that is one of our words", connection("h2", "mem:x", "com.example.Missing", "sa", "class"),
         "The driver class com.example.Missing was not found: "},
        {"a URL the driver does not take",
         connection("nothing", "//h/d?user=app&password=topsecret9", "org.h2.Driver", "app", "topsecret9"),
         "The driver org.h2.Driver does not accept the URL jdbc:nothing://h/d?user=app&password=********."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason = validationFailure(c.dictionary);
        // Compares the beginning alone, because the first row's sentence goes on after the
        // expected text.
        EXPECT_EQ(reason.substr(0, c.expected.size()), c.expected) << reason;
    }
}

TEST(ValidationTimeout, ComesFromTheSettingsThenTheUserDefaultsThenTenSeconds) {
    TemporaryFolder directory;
    const char* previous = std::getenv("GNUSTEP_USER_DEFAULTS_DIR");
    std::string saved = previous ? previous : "";
    ::setenv("GNUSTEP_USER_DEFAULTS_DIR", directory.path().c_str(), 1);
    ns::UserDefaults::resetStandardUserDefaults();

    struct Case {
        const char* name;
        ns::Value stored;
        long long milliseconds;
    };
    const Case cases[] = {
        {"absent", ns::Value(), 10000},
        {"seconds as text", ns::Value("2.5"), 2500},
        {"seconds as a number", ns::Value::integer(3), 3000},
        {"not a number", ns::Value("soon"), 10000},
        {"not positive", ns::Value::real(-1), 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ns::Dictionary registration;
        if (!c.stored.isNone()) registration.setObject(c.stored, "JDBCValidationTimeout");
        ns::UserDefaults::resetStandardUserDefaults();
        ns::UserDefaults::standardUserDefaults().registerDefaults(registration);
        EXPECT_EQ(jdbc::JDBCAdaptor().validationTimeout().count(), c.milliseconds);
        EXPECT_EQ(jdbc::JDBCAdaptor(jdbc::JDBCAdaptor::Settings{1500ms, {}, {}}).validationTimeout().count(), 1500);
    }

    // A stored value that is refused is said once, with the bound used.
    std::vector<std::string> lines;
    ns::LogSink previousSink = ns::setLogSink([&](std::string_view line) { lines.emplace_back(line); });
    ns::UserDefaults::resetStandardUserDefaults();
    ns::UserDefaults::standardUserDefaults().registerDefaults(ns::Dictionary{{"JDBCValidationTimeout", "1e308"}});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(jdbc::JDBCAdaptor().validationTimeout().count(), 10000);
    ns::setLogSink(previousSink);
    EXPECT_EQ(lines, std::vector<std::string>{"JDBCValidationTimeout '1e308' is not a time bound (seconds, more than 0 "
                                              "and at most 3600, fractions allowed): 10 seconds are used"});

    if (previous)
        ::setenv("GNUSTEP_USER_DEFAULTS_DIR", saved.c_str(), 1);
    else
        ::unsetenv("GNUSTEP_USER_DEFAULTS_DIR");
    ns::UserDefaults::resetStandardUserDefaults();
}
