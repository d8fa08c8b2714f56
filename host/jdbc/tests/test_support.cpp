#include "host/jdbc/tests/test_support.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/jdbc/jdbc_adaptor.h"
#include "platform/foundation/exception.h"
#include "platform/foundation/tests/temporary_folder.h"

extern char** environ;

namespace jdbc::testing {

namespace {

// The adaptor speaks the user's language, and the tests read its English
// words: they run in English whatever the developer's settings, and a test
// of another language says so itself (adaptor_texts_test.cpp).
class EnglishTexts final : public ::testing::Environment {
public:
    void SetUp() override {
        ::unsetenv("LANGUAGE");
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "C.UTF-8", 1);
    }
};

[[maybe_unused]] ::testing::Environment* const g_englishTexts =
    ::testing::AddGlobalTestEnvironment(new EnglishTexts);

// Marks a test program that another one started: it keeps the cache folder
// it was given.
constexpr const char* kPrivateCacheVariable = "SIGNBOX_TEST_PRIVATE_CACHE";

// The JVM these tests make in their own process keeps its crash logs, and
// the adaptor its class data archives, in the user's cache folder. The
// tests get a cache folder of their own, so that nothing lands in the
// developer's home. A test program that a test runs again as a fresh child
// inherits that folder, or the one the test chose for it, and makes none:
// some of them end at once and must leave their TMPDIR empty.
class PrivateCache final : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::getenv(kPrivateCacheVariable)) return;
        m_folder = std::make_unique<ns::testing::TemporaryFolder>("jdbc-cache");
        ::setenv("XDG_CACHE_HOME", m_folder->path().c_str(), 1);
        ::setenv(kPrivateCacheVariable, m_folder->path().c_str(), 1);
    }
    void TearDown() override {
        if (!m_folder) return;
        // A class archiver the adaptor started holds the folder's lock while
        // it writes; it is waited for, so that nothing it writes outlives the
        // folder. One that starts later finds the folder gone.
        const std::string lock = m_folder->path() + "/signbox/archiver.lock";
        if (int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
            ::flock(fd, LOCK_EX);
            ::close(fd);
        }
        m_folder.reset();
    }

private:
    std::unique_ptr<ns::testing::TemporaryFolder> m_folder;
};

[[maybe_unused]] ::testing::Environment* const g_privateCache =
    ::testing::AddGlobalTestEnvironment(new PrivateCache);

}  // namespace

// Arguments left out are written as empty strings, so all the keys are present in every
// dictionary.
ns::Dictionary connection(const std::string& subprotocol, const std::string& subname, const std::string& driver,
                          const std::string& username, const std::string& password, const std::string& extraClasspath) {
    return ns::Dictionary{{"protocol", "jdbc"},         {"subprotocol", subprotocol}, {"subname", subname},
                          {"JDBCDriverName", driver},   {"username", username},       {"password", password},
                          {"extraClasspath", extraClasspath}};
}

std::string validationFailure(const ns::Dictionary& dictionary, int timeoutMilliseconds) {
    JDBCAdaptor adaptor(JDBCAdaptor::Settings{std::chrono::milliseconds(timeoutMilliseconds), {}, {}});
    adaptor.setConnectionDictionary(dictionary);
    try {
        adaptor.assertConnectionDictionaryIsValid();
    } catch (const ns::Exception& e) {
        EXPECT_EQ(e.name(), kJDBCAdaptorExceptionName);
        // Keeps an exception without text apart from success, which returns an empty string.
        return e.reason().empty() ? "(empty reason)" : e.reason();
    }
    return {};
}

bool runDisabledTestInFreshProcess(const std::string& name, const std::vector<std::string>& environment,
                                   std::string& output) {
    ns::testing::TemporaryFolder directory;
    std::string outputPath = (directory.folder() / "output").string();
    std::string filter = "--gtest_filter=" + name;
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};

    // A variable that `environment` sets replaces the inherited one: the
    // child's getenv would find the first of the two.
    auto setHere = [&environment](std::string_view entry) {
        for (const auto& e : environment)
            if (entry.substr(0, entry.find('=') + 1) == std::string_view(e).substr(0, e.find('=') + 1)) return true;
        return false;
    };
    std::vector<std::string> strings;
    for (char** e = environ; *e; ++e)
        if (!setHere(*e)) strings.emplace_back(*e);
    for (const auto& e : environment) strings.push_back(e);
    std::vector<char*> envp;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(outputPath);
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.find("[  PASSED  ] 1 test") != std::string::npos;
}

}  // namespace jdbc::testing
