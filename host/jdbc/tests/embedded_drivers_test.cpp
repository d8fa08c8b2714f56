// Validation through Debian's embedded-database drivers: no server needed.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/jdbc/jdbc_adaptor.h"
#include "host/jdbc/tests/test_support.h"
#include "platform/foundation/tests/temporary_folder.h"

using jdbc::testing::connection;
using ns::testing::TemporaryFolder;
using jdbc::testing::validationFailure;

// Success is checked twice over: by the reason that validation returns and, for databases on disk,
// by the file the driver must have left in the temporary folder.
TEST(EmbeddedDrivers, AcceptConnectionsTheyCanOpen) {
    TemporaryFolder directory;
    struct Case {
        const char* name;
        ns::Dictionary dictionary;
        // Relative to the temporary folder, and null for databases in memory, which leave no file
        // to look for.
        const char* createdFile;
    };
    // Each driver turns the given path into files in its own way. H2 appends ".mv.db" and creates
    // the missing "h2" folder itself, Derby makes a directory that holds service.properties, and
    // SQLite uses the path unchanged. Derby creates a database only when the URL says so, hence
    // ";create=true" behind the path.
    const Case cases[] = {
        {"H2 in memory", connection("h2", "mem:check", "org.h2.Driver", "sa"), nullptr},
        {"H2 file, created by the driver", connection("h2", (directory.folder() / "h2/db").string(), "org.h2.Driver", "sa"),
         "h2/db.mv.db"},
        {"HSQLDB in memory", connection("hsqldb", "mem:check", "org.hsqldb.jdbc.JDBCDriver", "SA"), nullptr},
        {"Derby file, created as the URL asks", connection("derby", (directory.folder() / "derby;create=true").string(),
                                                            "org.apache.derby.jdbc.EmbeddedDriver", "sa"),
         "derby/service.properties"},
        {"SQLite file, through its native library", connection("sqlite", (directory.folder() / "lite.db").string(), "org.sqlite.JDBC"),
         "lite.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validationFailure(c.dictionary), "");
        // Twice: the second goes through the cached loader and driver.
        EXPECT_EQ(validationFailure(c.dictionary), "");
        // A validation that only loaded the driver and looked at the URL would report no failure
        // either; the file shows that a connection was really opened.
        if (c.createdFile) {
            EXPECT_TRUE(std::filesystem::exists(directory.folder() / c.createdFile));
        }
    }
}

// The reasons are compared whole, so any change to their wording, punctuation or order of entries
// has to be made here as well.
TEST(EmbeddedDrivers, ReasonsNameWhatIsWrong) {
    TemporaryFolder directory;
    const std::string missingJar = (directory.folder() / "nowhere/driver.jar").string();
    const std::string otherMissing = (directory.folder() / "gone.jar").string();
    struct Case {
        const char* name;
        ns::Dictionary dictionary;
        std::string reason;
    };
    // The first two cases name a driver that the default archives hold, yet the missing entries
    // must still be reported. The second class path splits at its colons into an existing archive,
    // a missing one, an empty entry and another missing one; only the two missing are named, in
    // their order, and the wording turns plural. java.lang.String can be loaded, which separates
    // "not a driver" from "not found".
    const Case cases[] = {
        {"a missing class path entry",
         connection("h2", "mem:x", "org.h2.Driver", "sa", "", missingJar),
         "The class path entry " + missingJar + " does not exist."},
        {"two missing entries among existing ones",
         connection("h2", "mem:x", "org.h2.Driver", "sa", "", "/usr/share/java/h2.jar:" + missingJar + "::" + otherMissing),
         "The class path entries " + missingJar + " and " + otherMissing + " do not exist."},
        {"no driver class",
         connection("h2", "mem:x", "", "sa"),
         "No driver class is given: the connection needs the class name of its JDBC driver."},
        {"a class that is not a driver",
         connection("h2", "mem:x", "java.lang.String", "sa"),
         "The class java.lang.String is not a JDBC driver: it does not implement java.sql.Driver."},
        {"a URL the driver does not take",
         connection("postgresql", "//127.0.0.1:1/x", "org.h2.Driver", "sa"),
         "The driver org.h2.Driver does not accept the URL jdbc:postgresql://127.0.0.1:1/x."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validationFailure(c.dictionary), c.reason);
    }
}

TEST(EmbeddedDrivers, DriverClassNotFoundSaysWhereItWasSought) {
    TemporaryFolder directory;
    // The folder has to exist, though empty: otherwise the reason would be about a missing class
    // path entry and not about the class.
    std::filesystem::create_directory(directory.folder() / "classes");
    const std::string extra = (directory.folder() / "classes").string();

    std::string reason = validationFailure(connection("h2", "mem:x", "org.example.NoDriver", "sa"));
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    // The list of default drivers that follows is not compared whole; one archive in it is enough.
    EXPECT_EQ(reason.rfind("The driver class org.example.NoDriver was not found: it is not among the default drivers (", 0), 0u)
        << reason;
    EXPECT_NE(reason.find("/usr/share/java/h2.jar"), std::string::npos) << reason;

    reason = validationFailure(connection("h2", "mem:x", "org.example.NoDriver", "sa", "", extra));
    EXPECT_NE(reason.find("it is not in the extra class path (" + extra + "), and it is not among the default drivers"),
              std::string::npos)
        << reason;
}

TEST(EmbeddedDrivers, DriverMessagesReachTheUser) {
    TemporaryFolder directory;
    const std::string path = (directory.folder() / "absent").string();
    // H2 names the database it was told must exist, with its SQLState.
    std::string reason = validationFailure(connection("h2", path + ";IFEXISTS=TRUE", "org.h2.Driver", "sa"));
    // Only pieces are looked for, because the rest of the sentence is the driver's own wording.
    EXPECT_NE(reason.find("Database \"" + path + "\" not found"), std::string::npos) << reason;
    EXPECT_NE(reason.find("(SQLState 90146)"), std::string::npos) << reason;
    // IFEXISTS=TRUE forbids H2 to create the database, so the failed attempt must leave no file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(path + ".mv.db"));

    // SQLite names the directory that is not there.
    reason = validationFailure(connection("sqlite", (directory.folder() / "no/such/dir/x.db").string(), "org.sqlite.JDBC"));
    EXPECT_NE(reason.find("no/such/dir"), std::string::npos) << reason;
}

TEST(EmbeddedDrivers, ADefaultArchiveNamedAgainInTheExtraClassPathStillWorks) {
    // The SQLite driver binds its native library to the first loader that
    // loads it; naming Debian's archive again, under another spelling, must
    // not load it a second time.
    TemporaryFolder directory;
    // This connection comes first so that the default loader already holds the native library when
    // the extra class path is tried, whichever tests ran before. An assertion, because the rest
    // would prove nothing without it.
    ASSERT_EQ(validationFailure(connection("sqlite", (directory.folder() / "first.db").string(), "org.sqlite.JDBC")), "");
    // The link has another folder and another file name, so comparing path strings would not show
    // that it is the same archive.
    std::filesystem::create_symlink("/usr/share/java/sqlite-jdbc.jar", directory.folder() / "sqlite.jar");
    // Both spellings are given, the link first, so neither of them may lead to a second load.
    std::string extra = (directory.folder() / "sqlite.jar").string() + ":/usr/share/java/sqlite-jdbc.jar";
    EXPECT_EQ(validationFailure(connection("sqlite", (directory.folder() / "a.db").string(), "org.sqlite.JDBC", "", "", extra)),
              "");
}
