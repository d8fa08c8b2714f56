// The table of default drivers: what the README promises and what the
// adaptor's pieces read from it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/jdbc/class_data_archive.h"
#include "host/jdbc/class_path.h"
#include "host/jdbc/driver_warm_up.h"
#include "host/jdbc/known_drivers.h"

namespace {

// The rows of the README's table of default drivers: database, driver class,
// Debian package, each cell without its backquotes.
std::vector<std::vector<std::string>> readmeDriverRows() {
    std::ifstream in(SIGNBOX_SOURCE_DIR "/README.md");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.rfind("| database | driver classes | Debian package |", 0) == 0) {
            inTable = true;
            std::getline(in, line);  // the rule under the heading
            continue;
        }
        if (!inTable) continue;
        if (line.rfind("|", 0) != 0) break;
        std::vector<std::string> cells;
        std::stringstream cellsOf(line.substr(1));
        std::string cell;
        while (std::getline(cellsOf, cell, '|')) {
            std::string text;
            for (char c : cell)
                if (c != '`') text += c;
            text.erase(0, text.find_first_not_of(' '));
            text.erase(text.find_last_not_of(' ') + 1);
            cells.push_back(text);
        }
        rows.push_back(cells);
    }
    return rows;
}

TEST(KnownDrivers, TheReadmeListsEveryDefaultDriverAsTheTableHasIt) {
    std::vector<std::vector<std::string>> expected;
    for (const jdbc::KnownDriver& driver : jdbc::knownDrivers()) {
        std::string classes;
        for (const char* name : driver.classNames) classes += (classes.empty() ? "" : ", ") + std::string(name);
        expected.push_back({driver.name, classes, driver.debianPackage});
    }
    EXPECT_EQ(readmeDriverRows(), expected);
}

TEST(KnownDrivers, EveryRowIsWholeAndItsArchiveIsOnTheDefaultClassPath) {
    const std::vector<std::string> archives = jdbc::defaultDriverArchives();
    for (const jdbc::KnownDriver& driver : jdbc::knownDrivers()) {
        SCOPED_TRACE(driver.name);
        ASSERT_FALSE(driver.classNames.empty());
        EXPECT_FALSE(driver.archiveNames.empty());
        bool found = false;
        for (const std::string& archive : archives)
            for (const char* name : driver.archiveNames)
                found = found || archive == std::string("/usr/share/java/") + name;
        EXPECT_TRUE(found) << "install " << driver.debianPackage;
        switch (driver.warmUp) {
        case jdbc::WarmUpKind::EmbeddedPrivateDatabase:
            EXPECT_TRUE(jdbc::inMemoryURL(driver.classNames[0]));
            EXPECT_TRUE(jdbc::privateFileURL(driver.classNames[0], "/x"));
            EXPECT_TRUE(jdbc::archivedDriver(driver.classNames[0], ""));
            break;
        case jdbc::WarmUpKind::StandInServer:
            EXPECT_TRUE(jdbc::refusedLoopbackURL(driver.classNames[0]));
            EXPECT_TRUE(jdbc::archivedDriver(driver.classNames[0], ""));
            break;
        case jdbc::WarmUpKind::LoadOnly:
            EXPECT_FALSE(jdbc::inMemoryURL(driver.classNames[0]));
            EXPECT_FALSE(jdbc::archivedDriver(driver.classNames[0], ""));
            break;
        }
        for (const char* name : driver.classNames) {
            EXPECT_EQ(jdbc::knownDriver(name), &driver);
            // Not from a class path of the user's: that might hold another copy.
            EXPECT_EQ(jdbc::knownDriverFromSystemArchives(name, "/home/me/driver.jar"), nullptr);
        }
    }
    EXPECT_EQ(jdbc::knownDriver("com.example.Driver"), nullptr);
}

TEST(KnownDrivers, TimeOutsComeAfterTheValidationsBound) {
    struct Case {
        const char* name;
        const char* driver;
        int boundMilliseconds;
        std::vector<std::pair<std::string, std::string>> properties;
    };
    const Case cases[] = {
        {"PostgreSQL, in seconds and the SSL answer in milliseconds", "org.postgresql.Driver", 10000,
         {{"connectTimeout", "12"}, {"socketTimeout", "12"}, {"sslResponseTimeout", "12000"}}},
        {"a fraction of a second rounds up", "org.h2.Driver", 300, {{"NETWORK_TIMEOUT", "3000"}}},
        {"HSQLDB's old class name", "org.hsqldb.jdbcDriver", 1000, {{"loginTimeout", "3"}}},
        {"SQLite's busy time-out", "org.sqlite.JDBC", 5000, {{"busy_timeout", "7000"}}},
        {"none for another driver", "com.example.Driver", 5000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jdbc::timeoutPropertiesFor(c.driver, std::chrono::milliseconds(c.boundMilliseconds)), c.properties);
    }
}

}  // namespace
