/*
 * These tests cover the text the program shows about itself: formatted messages, log lines, the
 * reasons of exceptions and the home directory. Expected texts are compared in full, apart from
 * the time stamp, whose shape alone is checked. Process-wide state that a test changes, such as
 * the log sink or HOME, is put back within the same test.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <regex>

#include "platform/foundation/exception.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/tests/scoped_environment.h"
#include "platform/foundation/time_zone.h"
#include "platform/runtime/class.h"

TEST(Format, DescribesEachArgument) {
    const ns::Class* root = ns::ClassRegistry::classNamed("NSObject");
    ASSERT_NE(root, nullptr);
    // The pointer is typed so that it is formatted as an object that happens to be null.
    const ns::Class* absent = nullptr;
    struct Case {
        const char* name;
        std::string actual, expected;
    };
    // The format calls run while this array is built, before the loop starts. Only %@ takes an
    // argument and %% gives one percent sign: in "100%% %d %@" the %d stays as it is and "x" goes
    // to the %@.
    const Case cases[] = {
        {"a class is described by its name", ns::format("%@ initialize", *root), "NSObject initialize"},
        {"a class pointer too", ns::format("[%@]", root), "[NSObject]"},
        {"an absent object", ns::format("%@", absent), "(null)"},
        {"texts, numbers and booleans", ns::format("%@ %@ %@", "a", 42, true), "a 42 YES"},
        {"missing arguments", ns::format("%@ and %@", "one"), "one and (null)"},
        {"percent signs", ns::format("100%% %d %@", "x"), "100% %d x"},
        {"a trailing percent", ns::format("50%"), "50%"},
        {"anything with a description", ns::format("%@", ns::TimeZone::timeZoneForSecondsFromGMT(3600)), "GMT+0100"},
        {"an argument holding %@ is not expanded again", ns::format("%@ %@", "%@", "b"), "%@ b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(Log, LinesCarryTimeProcessAndMessage) {
    // The message is taken literally here, so its %@ must come through unchanged.
    std::string line = ns::logLine("hello %@");
    std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.+)\[(\d+)\] hello %@)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    EXPECT_EQ(m[1], ns::ProcessInfo::processName());
    EXPECT_EQ(m[2], std::to_string(getpid()));

    std::vector<std::string> seen;
    // The sink receives the message without the time and process prefix.
    ns::setLogSink([&](std::string_view message) { seen.emplace_back(message); });
    ns::NSLog("%@ initialize, _setUsesFastJavaBundleSetup:NO", *ns::ClassRegistry::classNamed("NSObject"));
    // Removed before the vector it refers to goes out of scope.
    ns::setLogSink({});
    EXPECT_EQ(seen, std::vector<std::string>{"NSObject initialize, _setUsesFastJavaBundleSetup:NO"});
}

TEST(Exception, CarriesNameAndReasonThroughStandardCatch) {
    try {
        throw ns::Exception("DQValidationException", "Connection refused");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Connection refused");
        // Must be asked inside the handler, while the exception is still the current one.
        EXPECT_EQ(ns::reasonOfCurrentException(), "Connection refused");
        auto* platform = dynamic_cast<const ns::Exception*>(&e);
        ASSERT_NE(platform, nullptr);
        EXPECT_EQ(platform->name(), "DQValidationException");
    }
    try {
        // An int has no what() to read, so the fixed text is expected.
        throw 7;
    } catch (...) {
        EXPECT_EQ(ns::reasonOfCurrentException(), "An unknown error occurred.");
    }
}

TEST(HomeDirectory, ComesFromHOMEElseTheAccountDatabase) {
    {
        ns::testing::ScopedEnvironment home("HOME", "/tmp/someone");
        EXPECT_EQ(ns::NSHomeDirectory(), "/tmp/someone");
    }
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    // Copied because getpwuid returns static storage that a later account lookup may overwrite.
    const std::string fromDatabase = account->pw_dir;
    // The cast gives both list entries the same type, without which the loop would not compile. An
    // empty HOME must count as unset.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(value ? "HOME empty" : "HOME unset");
        ns::testing::ScopedEnvironment home("HOME", value);
        EXPECT_EQ(ns::NSHomeDirectory(), fromDatabase);
    }
}
