// The warm-up that the panel asks for while it shows: it makes the JVM and
// the driver ready, touches nothing of the user's, and leaves every problem
// for the validation to report in its usual words.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "host/jdbc/jdbc_adaptor.h"
#include "host/jdbc/tests/test_support.h"
#include "host/jdbc/warm_up.h"

using jdbc::testing::connection;
using jdbc::testing::TemporaryDirectory;
using jdbc::testing::validationFailure;

TEST(WarmUp, AValidationMadeMeanwhileWaitsForItAndOnlyTheValidationTouchesTheDatabase) {
    TemporaryDirectory directory;
    const std::string base = (directory.path() / "user/db").string();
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
    TemporaryDirectory directory;
    const std::string base = (directory.path() / "kept/db").string();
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
    // A temporary directory of this test's own, to see what the warm-up
    // leaves there.
    const std::filesystem::path temporary = directory.path() / "tmp";
    std::filesystem::create_directories(temporary);
    ::setenv("TMPDIR", temporary.c_str(), 1);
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
        EXPECT_FALSE(std::filesystem::exists(directory.path() / "kept"));
        // The private file database the warm-up opened in the temporary
        // directory is gone with its folder.
        EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "the warm-up left files in " << temporary;
        EXPECT_FALSE(std::filesystem::exists("derby.log"));
        // The warmed driver still answers for the user's own URL.
        EXPECT_NE(validationFailure(c.dictionary).find("kept/db"), std::string::npos) << validationFailure(c.dictionary);
    }
}

TEST(WarmUp, WhatGoesWrongIsReportedByTheValidationInItsUsualWords) {
    TemporaryDirectory directory;
    const std::string missingJar = (directory.path() / "nowhere/driver.jar").string();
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
