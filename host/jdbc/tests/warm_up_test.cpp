// The warm-up that the panel asks for while it shows: it makes the JVM and
// the driver ready, touches nothing of the user's, and leaves every problem
// for the validation to report in its usual words.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/jdbc/java_vm.h"
#include "host/jdbc/jdbc_adaptor.h"
#include "host/jdbc/tests/test_support.h"
#include "host/jdbc/warm_up.h"
#include "platform/foundation/tests/scoped_environment.h"
#include "platform/foundation/tests/temporary_folder.h"

using jdbc::testing::connection;
using ns::testing::TemporaryFolder;
using jdbc::testing::validationFailure;

extern char** environ;

TEST(WarmUp, AValidationMadeMeanwhileWaitsForItAndOnlyTheValidationTouchesTheDatabase) {
    TemporaryFolder directory;
    const std::string base = (directory.folder() / "user/db").string();
    ns::Dictionary dictionary = connection("h2", base, "org.h2.Driver", "sa");

    jdbc::JDBCAdaptor adaptor;
    adaptor.setConnectionDictionary(dictionary);
    adaptor.prepareForValidation(dictionary);
    // At once, as a user who confirms as soon as the panel shows.
    EXPECT_NO_THROW(adaptor.assertConnectionDictionaryIsValid());
    jdbc::WarmUpCounts counts = jdbc::warmUpCounts();
    EXPECT_GE(counts.started, 1);
    EXPECT_EQ(counts.ready, counts.started) << "the validation did not wait for the warm-up to have the driver ready";
    EXPECT_TRUE(std::filesystem::exists(base + ".mv.db"));
}

TEST(WarmUp, TouchesNoFileOfTheUsersAndStartsOncePerDriver) {
    TemporaryFolder directory;
    const std::string base = (directory.folder() / "kept/db").string();
    struct Case {
        const char* name;
        ns::Dictionary dictionary;
    };
    // Derby keeps a database open after its last connection: the warm-up's
    // own must be closed before its folder goes, and Derby's log must not
    // land in the working folder.
    const Case cases[] = {
        {"HSQLDB", connection("hsqldb", "file:" + base + ";ifexists=true", "org.hsqldb.jdbc.JDBCDriver", "SA")},
        {"Derby", connection("derby", base, "org.apache.derby.jdbc.EmbeddedDriver", "sa")},
    };
    // Derby's default folder is the working folder the JVM started in: a
    // log there, if one is left from elsewhere, must stay as it is.
    auto derbyLog = [] {
        std::error_code ec;
        return std::filesystem::last_write_time("derby.log", ec);
    };
    const auto logBefore = derbyLog();
    // A temporary directory of this test's own, to see what the warm-up
    // leaves there.
    const std::filesystem::path temporary = directory.folder() / "tmp";
    std::filesystem::create_directories(temporary);
    // Given back afterwards: the folder goes with the test, and the next
    // test in this process makes its own folders in TMPDIR.
    ns::testing::ScopedEnvironment tmpdir("TMPDIR", temporary.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        jdbc::JDBCAdaptor adaptor;
        adaptor.prepareForValidation(c.dictionary);
        jdbc::waitForWarmUp();
        // Waited for to its end: the private database's last opening too.
        while (jdbc::warmUpCounts().finished < jdbc::warmUpCounts().started)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int started = jdbc::warmUpCounts().started;
        adaptor.prepareForValidation(c.dictionary);
        jdbc::waitForWarmUp();
        EXPECT_EQ(jdbc::warmUpCounts().started, started) << "the same driver was warmed twice";
        EXPECT_FALSE(std::filesystem::exists(directory.folder() / "kept"));
        // The private file database the warm-up opened in the temporary
        // directory is gone with its folder.
        EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "the warm-up left files in " << temporary;
        EXPECT_EQ(derbyLog(), logBefore) << "Derby wrote its log into the working folder";
        // The warmed driver still answers for the user's own URL.
        EXPECT_NE(validationFailure(c.dictionary).find("kept/db"), std::string::npos) << validationFailure(c.dictionary);
    }
}

TEST(WarmUp, WhatGoesWrongIsReportedByTheValidationInItsUsualWords) {
    TemporaryFolder directory;
    const std::string missingJar = (directory.folder() / "nowhere/driver.jar").string();
    struct Case {
        const char* name;
        ns::Dictionary dictionary;
        std::string reason;
    };
    const Case cases[] = {
        {"a missing class path entry", connection("h2", "mem:w", "org.h2.Driver", "sa", "", missingJar),
         "The class path entry " + missingJar + " does not exist."},
        {"a class that is not a driver", connection("h2", "mem:w", "java.lang.Integer", "sa"),
         "The class java.lang.Integer is not a JDBC driver: it does not implement java.sql.Driver."},
        {"no driver class", connection("h2", "mem:w", "", "sa"),
         "No driver class is given: the connection needs the class name of its JDBC driver."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        jdbc::JDBCAdaptor adaptor;
        adaptor.prepareForValidation(c.dictionary);
        EXPECT_EQ(validationFailure(c.dictionary), c.reason);
    }
    jdbc::JDBCAdaptor adaptor;
    ns::Dictionary unknown = connection("vendor", "//db.example:1/x", "com.example.NoSuchDriver");
    adaptor.prepareForValidation(unknown);
    EXPECT_NE(validationFailure(unknown).find("The driver class com.example.NoSuchDriver was not found"), std::string::npos);
}

// Run in a fresh process by the test after it: the process ends, as the
// host's does after Cancel, while a warm-up of the default driver is in
// whatever step SIGNBOX_TEST_DELAY_MS after its start finds it, or, for
// "database", while the warm-up's private database in files is there.
TEST(FreshProcess, DISABLED_EndsWhateverTheWarmUpIsDoing) {
    const char* delay = std::getenv("SIGNBOX_TEST_DELAY_MS");
    const char* temporary = std::getenv("TMPDIR");
    ASSERT_TRUE(delay && temporary);
    ns::Dictionary dictionary = connection("h2", "/nonexistent/never/db", "org.h2.Driver", "sa");
    jdbc::JDBCAdaptor adaptor;
    adaptor.prepareForValidation(dictionary);
    if (std::string(delay) == "database") {
        auto holdsDatabase = [&] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(temporary, ec))
                if (entry.path().filename() == "warm-up.mv.db") return true;
            return false;
        };
        for (int i = 0; i < 10000 && !holdsDatabase(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(holdsDatabase());
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    }
    jdbc::endProcessLeavingJavaVM(3);
    FAIL() << "the process did not end";
}

TEST(WarmUp, TheProcessEndsAtOnceWhateverItDoesAndLeavesNothingInTheTemporaryFolder) {
    for (std::string delay : {"0", "30", "database", "database", "database", "1500"}) {
        SCOPED_TRACE("ended at " + delay);
        TemporaryFolder directory;
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=FreshProcess.DISABLED_EndsWhateverTheWarmUpIsDoing";
        char* argv[] = {self.data(), filter.data(), const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
        std::vector<std::string> strings;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TMPDIR=", 7) != 0) strings.emplace_back(*e);
        strings.push_back("TMPDIR=" + directory.path());
        strings.push_back("SIGNBOX_TEST_DELAY_MS=" + delay);
        std::vector<char*> envp;
        for (auto& s : strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.folder()))
            left.push_back(entry.path().string());
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}
