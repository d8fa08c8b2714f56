// Finding and starting the JVM. What happens at its creation can be seen
// only once per process, so those tests run in a fresh copy of this program.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/jdbc/java_runtime.h"
#include "host/jdbc/jdbc_adaptor.h"
#include "host/jdbc/tests/test_support.h"
#include "platform/foundation/exception.h"
#include "platform/foundation/tests/temporary_folder.h"

using jdbc::testing::connection;
using jdbc::testing::runDisabledTestInFreshProcess;
using ns::testing::TemporaryFolder;
using jdbc::testing::validationFailure;

// Each home is tried in the order given, and the first one that holds libjvm.so in a known layout
// wins, whichever layout that is: "old" beats "modern" when it is named first. A list without a
// match gives nullopt rather than an error.
TEST(JavaRuntime, FindsLibjvmInTheFirstHomeThatHasIt) {
    TemporaryFolder directory;
    auto makeHome = [&](const char* name, const char* place) {
        std::filesystem::path library = directory.folder() / name / place;
        std::filesystem::create_directories(library.parent_path());
        // A file of zero bytes will do, because the search goes by the path alone and loads
        // nothing.
        std::ofstream(library) << "";
        return (directory.folder() / name).string();
    };
    // This folder is never created, so it stands for a home that does not exist.
    std::string empty = (directory.folder() / "empty").string();
    std::string modern = makeHome("jdk17", "lib/server/libjvm.so");
    std::string old = makeHome("jdk8", "jre/lib/amd64/server/libjvm.so");

    EXPECT_EQ(jdbc::findJavaVMLibrary({empty, old, modern}), old + "/jre/lib/amd64/server/libjvm.so");
    EXPECT_EQ(jdbc::findJavaVMLibrary({modern, old}), modern + "/lib/server/libjvm.so");
    EXPECT_EQ(jdbc::findJavaVMLibrary({empty}), std::nullopt);

    // How many homes follow may depend on the machine, so only the first two are pinned. The size
    // is asserted first because homes[1] is read below.
    std::vector<std::string> homes = jdbc::standardJavaHomes(modern.c_str());
    ASSERT_GE(homes.size(), 2u);
    EXPECT_EQ(homes[0], modern);
    EXPECT_EQ(homes[1], "/usr/lib/jvm/default-java");
    // An empty argument adds no entry of its own, so the list starts with the system's default.
    EXPECT_EQ(jdbc::standardJavaHomes("")[0], "/usr/lib/jvm/default-java");
}

// Region names pass through unchanged, but an abbreviation with an offset is rebuilt from the
// seconds east of Greenwich: 19800 is 5 * 3600 + 30 * 60, hence GMT+05:30. Java silently takes an
// ID it cannot read for GMT, so "UTC+1" must not reach it as it stands.
TEST(JavaRuntime, HandsJavaAZoneNameItUnderstands) {
    struct Case {
        const char* name;
        int seconds;
        const char* id;
    };
    const Case cases[] = {
        {"Europe/Berlin", 3600, "Europe/Berlin"}, {"GMT", 0, "GMT"},           {"UTC", 0, "UTC"},
        {"GMT+0530", 19800, "GMT+05:30"},         {"GMT-0100", -3600, "GMT-01:00"}, {"UTC+1", 3600, "GMT+01:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jdbc::javaTimeZoneID(c.name, c.seconds), c.id);
    }
}

// Run in a fresh process by the test after it.
TEST(FreshProcess, DISABLED_WithoutJava) {
    // A JVM already running in this process would make the search for a home pointless, and the
    // failure expected below would not come.
    ASSERT_FALSE(jdbc::javaVMIsRunning());
    jdbc::JDBCAdaptor adaptor(jdbc::JDBCAdaptor::Settings{std::nullopt, {"/nonexistent/java"}, {}});
    adaptor.setConnectionDictionary(connection("h2", "mem:x", "org.h2.Driver", "sa"));
    try {
        adaptor.assertConnectionDictionaryIsValid();
        FAIL() << "validated without Java";
    } catch (const ns::Exception& e) {
        EXPECT_EQ(e.reason(),
                  "No Java runtime was found, so the connection cannot be checked. Install Debian's "
                  "openjdk-17-jre-headless or set JAVA_HOME to a Java home (looked in /nonexistent/java).");
    }
}

TEST(JavaRuntime, WithoutJavaValidationFailsWithAClearReason) {
    std::string output;
    EXPECT_TRUE(runDisabledTestInFreshProcess("FreshProcess.DISABLED_WithoutJava", {}, output)) << output;
}

TEST(FreshProcess, DISABLED_CreationKeepsTheHostsLocaleAndPassesTheTimeZone) {
    // The first validation has to be what creates the JVM, or comparing the locale before and
    // after it would prove nothing.
    ASSERT_FALSE(jdbc::javaVMIsRunning());
    // The environment asks for C.UTF-8, which the JVM would install.
    std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_EQ(validationFailure(connection("h2", "mem:x", "org.h2.Driver", "sa")), "");
    // The earlier name was copied into a string because a later setlocale call may overwrite the
    // buffer it returns.
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);

    jdbc::JavaThreadAttachment attachment;
    ASSERT_NE(attachment.env(), nullptr) << attachment.failureReason();
    EXPECT_EQ(jdbc::javaSystemProperty(attachment.env(), "user.timezone"), "Asia/Tokyo");
}

// An empty LC_ALL counts as unset, so a value inherited from the caller cannot override LANG.
TEST(JavaRuntime, CreationKeepsTheHostsLocaleAndPassesTheTimeZone) {
    std::string output;
    EXPECT_TRUE(runDisabledTestInFreshProcess("FreshProcess.DISABLED_CreationKeepsTheHostsLocaleAndPassesTheTimeZone",
                                              {"LANG=C.UTF-8", "LC_ALL=", "TZ=Asia/Tokyo"}, output))
        << output;
}

TEST(FreshProcess, DISABLED_ABadJavaToolOptionsIsNamedInTheReason) {
    ASSERT_FALSE(jdbc::javaVMIsRunning());
    std::string first = validationFailure(connection("h2", "mem:x", "org.h2.Driver", "sa"));
    EXPECT_NE(first.find("could not be started"), std::string::npos) << first;
    EXPECT_NE(first.find("The environment sets JAVA_TOOL_OPTIONS, which applies to it."), std::string::npos) << first;
    // A failed creation cannot be retried in the same process; the second
    // attempt says the same without trying.
    EXPECT_EQ(validationFailure(connection("h2", "mem:x", "org.h2.Driver", "sa")), first);
}

// The JVM refuses to start on an -XX option it does not know. The variable is set for the child
// only, so the JVM of this process is not affected.
TEST(JavaRuntime, ABadJavaToolOptionsIsNamedInTheReason) {
    std::string output;
    EXPECT_TRUE(runDisabledTestInFreshProcess("FreshProcess.DISABLED_ABadJavaToolOptionsIsNamedInTheReason",
                                              {"JAVA_TOOL_OPTIONS=-XX:+NoSuchSignboxOption"}, output))
        << output;
}

TEST(JavaRuntime, NestedAttachmentsLeaveTheThreadAttachedToTheOuterOne) {
    std::string failure;
    // A new thread starts out unattached, which the test's main thread may not be after earlier
    // tests. The join makes it safe to read the failure afterwards.
    std::thread([&] {
        jdbc::JavaThreadAttachment outer;
        if (!outer.env()) {
            failure = outer.failureReason();
            return;
        }
        // A validation run on a thread the host has attached itself.
        { jdbc::JavaThreadAttachment inner; }
        if (validationFailure(connection("h2", "mem:nested", "org.h2.Driver", "sa")) != "") failure = "validation failed";
        // Reading a property through the outer env works only while the thread is still attached,
        // so this would show an inner attachment that detached it on leaving.
        if (!jdbc::javaSystemProperty(outer.env(), "java.version")) failure = "the outer attachment lost its thread";
    }).join();
    EXPECT_EQ(failure, "");
}
