#include "host/jdbc/tests/test_support.h"
#include "platform/foundation/tests/temporary_folder.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/jdbc/jdbc_adaptor.h"
#include "platform/foundation/exception.h"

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

}  // namespace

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

    std::vector<std::string> strings;
    for (char** e = environ; *e; ++e) strings.emplace_back(*e);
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
