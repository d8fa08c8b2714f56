// Drivers that only the connection's "extraClasspath" holds, compiled for
// the test: one that answers with a chained failure, and classes that cannot
// even be initialized.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "host/jdbc/default_connection.h"
#include "host/jdbc/tests/test_support.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/tests/temporary_folder.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that javac runs
// with the environment of the test process.
extern char** environ;

using jdbc::testing::connection;
using ns::testing::TemporaryFolder;
using jdbc::testing::validationFailure;

namespace {

// Only EchoDriver is public, since Java allows one public class per source file, named like the
// file. The "if (true)" is needed: Java rejects a static initializer that can never complete
// normally, so a bare throw would not compile. There are two broken classes because an initializer
// runs once per loader; a second attempt at the same class would fail with a different error.
constexpr const char* kDriverSource = R"(package signboxtest;
import java.sql.*;
import java.util.Properties;
import java.util.logging.Logger;
public class EchoDriver implements Driver {
    public Connection connect(String url, Properties info) throws SQLException {
        if (!acceptsURL(url)) return null;
        throw new SQLException("echo driver reached by " + info.getProperty("user"), "EC001",
                               new IllegalStateException("inner detail"));
    }
    public boolean acceptsURL(String url) { return url.startsWith("jdbc:echo:"); }
    public DriverPropertyInfo[] getPropertyInfo(String url, Properties info) { return new DriverPropertyInfo[0]; }
    public int getMajorVersion() { return 1; }
    public int getMinorVersion() { return 0; }
    public boolean jdbcCompliant() { return false; }
    public Logger getParentLogger() throws SQLFeatureNotSupportedException { throw new SQLFeatureNotSupportedException(); }
}
class Broken {
    static { if (true) throw new IllegalStateException("broken on purpose"); }
}
class AlsoBroken {
    static { if (true) throw new IllegalStateException("broken on purpose"); }
}
)";

// Compiles the drivers once for the whole suite and shares the folder and the outcome through
// static members. A failed compilation is recorded there and reported by SetUp, which fails each
// test before its body runs.
class ExtraClassPath : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_directory = new TemporaryFolder();
        auto source = s_directory->folder() / "EchoDriver.java";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before javac reads it.
        std::ofstream(source) << kDriverSource;
        std::string classes = (s_directory->folder() / "classes").string();
        std::string sourcePath = source.string();
        // posix_spawnp takes pointers to non-const characters and needs the closing null. The two
        // paths point into local strings, which must live until the call.
        char* argv[] = {const_cast<char*>("javac"), const_cast<char*>("-d"), classes.data(), sourcePath.data(), nullptr};
        pid_t pid = 0;
        // Starts as a failure, so a javac that could not be started counts as not compiled. A wait
        // status of 0 means that it exited normally with code 0.
        int status = -1;
        if (posix_spawnp(&pid, "javac", nullptr, nullptr, argv, environ) == 0) ::waitpid(pid, &status, 0);
        s_compiled = status == 0;
    }
    static void TearDownTestSuite() {
        delete s_directory;
        s_directory = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_compiled) << "javac could not compile the test drivers"; }
    static std::string classes() { return (s_directory->folder() / "classes").string(); }

    static TemporaryFolder* s_directory;
    static bool s_compiled;
};

TemporaryFolder* ExtraClassPath::s_directory = nullptr;
bool ExtraClassPath::s_compiled = false;

}  // namespace

TEST_F(ExtraClassPath, DriversThereAreLoadedAndHeard) {
    struct Case {
        const char* name;
        ns::Dictionary dictionary;
        std::string reason;
    };
    // The first class path puts H2's archive ahead of the compiled classes, so the search must go
    // on to the second entry. "bob" in its reason shows that the user reached the driver as a
    // property. In the third case the password "purpose" is also a word of the error and must stay
    // readable.
    const Case cases[] = {
        {"the driver's message, its deepest cause and its SQLState",
         connection("echo", "x", "signboxtest.EchoDriver", "bob", "", "/usr/share/java/h2.jar:" + classes()),
         "echo driver reached by bob. Cause: java.lang.IllegalStateException: inner detail (SQLState EC001)"},
        {"a class whose initializer fails",
         connection("echo", "x", "signboxtest.Broken", "bob", "", classes()),
         "The driver class signboxtest.Broken cannot be loaded: java.lang.ExceptionInInitializerError. Cause: "
         "java.lang.IllegalStateException: broken on purpose"},
        {"a password among the words of a class that failed before it was given one",
         connection("echo", "x", "signboxtest.AlsoBroken", "bob", "purpose", classes()),
         "The driver class signboxtest.AlsoBroken cannot be loaded: java.lang.ExceptionInInitializerError. Cause: "
         "java.lang.IllegalStateException: broken on purpose"},
        {"the default drivers are still found beside the extra path",
         connection("h2", "mem:beside", "org.h2.Driver", "sa", "", classes()), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validationFailure(c.dictionary), c.reason);
    }
}

TEST(DefaultConnection, IsAnEmbeddedH2DatabaseInTheUsersDataDirectory) {
    TemporaryFolder directory;
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied, because the setenv calls below may invalidate the pointer that getenv returned.
    std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", directory.path().c_str(), 1);
    ns::Dictionary dictionary = jdbc::defaultConnectionDictionary();
    EXPECT_EQ(dictionary, connection("h2", (directory.folder() / "signbox/default").string(), "org.h2.Driver", "sa"));
    // Building the dictionary must not touch the disk; the folder appears only with the first
    // validation.
    EXPECT_FALSE(std::filesystem::exists(directory.folder() / "signbox"));

    // The first validation creates the database; the next finds it.
    EXPECT_EQ(validationFailure(dictionary), "");
    EXPECT_TRUE(std::filesystem::exists(directory.folder() / "signbox/default.mv.db"));
    EXPECT_EQ(validationFailure(dictionary), "");

    // A relative XDG_DATA_HOME does not count.
    ::setenv("XDG_DATA_HOME", "relative/dir", 1);
    EXPECT_EQ(jdbc::userDataDirectory(), ns::NSHomeDirectory() + "/.local/share");
    // The old pointer is only tested for null here; the value comes from the copy. A variable that
    // was not set is removed again, not left empty. The checks above are all EXPECT, so a failing
    // one does not skip this.
    if (previous)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}
