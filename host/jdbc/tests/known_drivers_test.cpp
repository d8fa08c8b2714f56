// The table of default drivers: what the README promises, what scripts/deps
// installs, what the adaptor's pieces read from it, and the reason a missing
// driver class gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "host/jdbc/class_data_archive.h"
#include "host/jdbc/class_path.h"
#include "host/jdbc/driver_warm_up.h"
#include "host/jdbc/known_drivers.h"
#include "host/jdbc/tests/test_support.h"
#include "platform/foundation/tests/file_bytes.h"

using jdbc::testing::connection;
using jdbc::testing::validationFailure;

namespace {

// The rows of the README's table of default drivers: database, driver class,
// Debian package, each cell without its backquotes.
std::vector<std::vector<std::string>> readmeDriverRows() {
    // If the file cannot be opened the loop never runs and no rows come back, so the comparison
    // with the table of drivers fails instead of passing unnoticed.
    std::ifstream in(SIGNBOX_SOURCE_DIR "/README.md");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        // rfind with position 0 can match only at the start of the line, so it serves as a "starts
        // with" test. The heading must match to the letter, or no row is read.
        if (line.rfind("| database | driver classes | Debian package |", 0) == 0) {
            inTable = true;
            std::getline(in, line);  // the rule under the heading
            continue;
        }
        if (!inTable) continue;
        // The first line without a leading bar ends the table, so later tables in the README are
        // not read.
        if (line.rfind("|", 0) != 0) break;
        std::vector<std::string> cells;
        // Dropping the leading bar avoids an empty first cell, and getline yields nothing after a
        // closing bar that ends the line. "| A | `b.C` | d |" thus gives the three cells "A",
        // "b.C" and "d".
        std::stringstream cellsOf(line.substr(1));
        std::string cell;
        while (std::getline(cellsOf, cell, '|')) {
            std::string text;
            for (char c : cell)
                if (c != '`') text += c;
            // A cell of blanks only becomes empty here: find_first_not_of gives npos, which erases
            // everything, and in the next line npos + 1 wraps to 0, which is a valid position.
            text.erase(0, text.find_first_not_of(' '));
            text.erase(text.find_last_not_of(' ') + 1);
            cells.push_back(text);
        }
        rows.push_back(cells);
    }
    return rows;
}

// Whether `word` stands in `text` between blanks or line ends.
bool holdsWord(const std::string& text, const std::string& word) {
    // Tabs and punctuation do not count as blanks, and a word at the very start or end of the text
    // is not found, since a blank is required on both sides. "libfoo" is therefore not found in
    // "libfoo-java".
    auto blank = [](char c) { return c == ' ' || c == '\n'; };
    // The search goes on one character after a rejected hit, so a longer name that contains the
    // word does not hide a proper occurrence further on.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        if (at > 0 && blank(text[at - 1]) && at + word.size() < text.size() && blank(text[at + word.size()]))
            return true;
    return false;
}

// The vectors are compared element by element, so the README must keep the table's order of rows,
// and list a driver's classes in the table's order, joined by ", ".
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
        // This one is an assertion because classNames[0] is read in the switch below.
        ASSERT_FALSE(driver.classNames.empty());
        EXPECT_FALSE(driver.archiveNames.empty());
        bool found = false;
        // A row may give several file names for its archive, and one of them on the class path is
        // enough.
        for (const std::string& archive : archives)
            for (const char* name : driver.archiveNames)
                found = found || archive == std::string("/usr/share/java/") + name;
        EXPECT_TRUE(found) << "install " << driver.debianPackage;
        // Each kind of warm-up relies on helpers that look the driver up by class name, so a row
        // is whole only if the helpers its kind needs have an answer for its first class.
        switch (driver.warmUp) {
        case jdbc::WarmUpKind::EmbeddedPrivateDatabase:
            // Derby has no in-memory database the warm-up could let go of.
            EXPECT_TRUE(jdbc::inMemoryURL(driver.classNames[0]) || driver.privateFileReleaseURL);
            EXPECT_TRUE(jdbc::privateFileURL(driver.classNames[0], "/x"));
            EXPECT_TRUE(jdbc::archivedDriver(driver.classNames[0], ""));
            break;
        // Both kinds need a loopback URL that gets refused, so they share the same demands.
        case jdbc::WarmUpKind::StandInServer:
        case jdbc::WarmUpKind::RefusedLoopbackPort:
            EXPECT_TRUE(jdbc::refusedLoopbackURL(driver.classNames[0]));
            EXPECT_TRUE(jdbc::archivedDriver(driver.classNames[0], ""));
            break;
        // The demands are reversed here: a driver that is only loaded must have neither an
        // in-memory URL nor a place among the archived drivers.
        case jdbc::WarmUpKind::LoadOnly:
            EXPECT_FALSE(jdbc::inMemoryURL(driver.classNames[0]));
            EXPECT_FALSE(jdbc::archivedDriver(driver.classNames[0], ""));
            break;
        }
        for (const char* name : driver.classNames) {
            // Comparing addresses shows that every class name of a row, not just the first, leads
            // to the row in the table itself and not to a copy.
            EXPECT_EQ(jdbc::knownDriver(name), &driver);
            // Not from a class path of the user's: that might hold another copy.
            EXPECT_EQ(jdbc::knownDriverFromSystemArchives(name, "/home/me/driver.jar"), nullptr);
        }
    }
    EXPECT_EQ(jdbc::knownDriver("com.example.Driver"), nullptr);
}

// A driver's own time-out must end later than the validation's bound, so that the user reads that
// the bound has passed and not the driver's wording.
TEST(KnownDrivers, TimeOutsComeAfterTheValidationsBound) {
    struct Case {
        const char* name;
        const char* driver;
        int boundMilliseconds;
        std::vector<std::pair<std::string, std::string>> properties;
    };
    // The bound is rounded up to whole seconds and two more are added, then written in the unit
    // the property takes: 10000 ms gives "12" in seconds or "12000" in milliseconds, and 300 ms
    // counts as 1 s and gives "3000".
    const Case cases[] = {
        {"PostgreSQL, in seconds and the SSL answer in milliseconds", "org.postgresql.Driver", 10000,
         {{"connectTimeout", "12"}, {"socketTimeout", "12"}, {"sslResponseTimeout", "12000"}}},
        {"a fraction of a second rounds up", "org.h2.Driver", 300, {{"NETWORK_TIMEOUT", "3000"}}},
        {"HSQLDB's old class name", "org.hsqldb.jdbcDriver", 1000, {{"loginTimeout", "3"}}},
        {"SQLite's busy time-out", "org.sqlite.JDBC", 5000, {{"busy_timeout", "7000"}}},
        {"MariaDB's connect and reads, in milliseconds", "org.mariadb.jdbc.Driver", 2000,
         {{"connectTimeout", "4000"}, {"socketTimeout", "4000"}}},
        {"none for embedded Derby", "org.apache.derby.jdbc.EmbeddedDriver", 5000, {}},
        {"none for another driver", "com.example.Driver", 5000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jdbc::timeoutPropertiesFor(c.driver, std::chrono::milliseconds(c.boundMilliseconds)), c.properties);
    }
}

TEST(KnownDrivers, EveryPackageIsInstalledByTheDependencyScriptAndFound) {
    const std::string deps = ns::testing::readBytes(SIGNBOX_SOURCE_DIR "/scripts/deps");
    for (const jdbc::KnownDriver& driver : jdbc::knownDrivers()) {
        SCOPED_TRACE(driver.name);
        // The package has to stand as a whole word, so a longer package name that merely contains
        // it does not pass.
        EXPECT_TRUE(holdsWord(deps, driver.debianPackage)) << driver.debianPackage;
    }
    // One archive per row: a row whose archive names match nothing installed
    // would leave its driver out without a word.
    EXPECT_EQ(jdbc::defaultDriverArchives().size(), jdbc::knownDrivers().size());
}

// The Debian package recommends the packages of the default class path, so
// that an installed host validates every default database at once.
TEST(KnownDrivers, ThePackageRecommendsEveryDefaultDriver) {
    std::ifstream control(SIGNBOX_SOURCE_DIR "/debian/control");
    std::vector<std::string> recommended;
    std::string line;
    bool inField = false;
    while (std::getline(control, line)) {
        // A field goes on in the lines that start with a blank.
        if (line.rfind("Recommends:", 0) == 0) {
            inField = true;
            // "Recommends:" is 11 characters long. Without it, the field's first line splits at
            // commas just like the lines that continue it.
            line.erase(0, 11);
        } else if (line.empty() || (line[0] != ' ' && line[0] != '\t')) {
            // A line that is empty or starts another field ends this one, so packages named under
            // Depends or Suggests are not counted.
            inField = false;
        }
        if (!inField) continue;
        std::stringstream items(line);
        std::string item;
        while (std::getline(items, item, ',')) {
            item.erase(0, item.find_first_not_of(" \t"));
            item.erase(item.find_last_not_of(" \t") + 1);
            // A comma at the end of a line can leave a blank item, which is dropped. Items are
            // kept whole, so one with a version or an alternative, such as "a | b", would not
            // equal a bare package name below.
            if (!item.empty()) recommended.push_back(item);
        }
    }
    // Stopping here reports an unread field once instead of once for each driver.
    ASSERT_FALSE(recommended.empty()) << "debian/control has no Recommends field";
    for (const jdbc::KnownDriver& driver : jdbc::knownDrivers())
        EXPECT_TRUE(std::find(recommended.begin(), recommended.end(), driver.debianPackage) != recommended.end())
            << driver.name << ": " << driver.debianPackage << " is not recommended";
}

// Only the end of each reason is compared, since that is where the advice stands. The cases cover
// a URL no package serves, one served by a package under another URL form, one a default driver
// takes, and one nothing is known of.
TEST(KnownDrivers, AMissingDriverSaysWhereOneCanBeHad) {
    struct Case {
        const char* name;
        ns::Dictionary dictionary;
        std::string ending;
    };
    const Case cases[] = {
        {"the built-in Oracle template", connection("oracle", "thin:@db.example:1521:ORCL", "oracle.jdbc.OracleDriver"),
         ". No Debian package provides a driver for jdbc:oracle: URLs."},
        {"the built-in Sybase template", connection("sybase:Tds", "db.example:4100", "com.sybase.jdbc.SybDriver"),
         ". For jdbc:sybase:Tds: URLs, Debian's package libjtds-java provides the driver "
         "net.sourceforge.jtds.jdbc.Driver (/usr/share/java/jtds.jar, to be named in the extra class path), which "
         "takes URLs of the form jdbc:jtds:sybase://HOST:PORT/DATABASE."},
        {"MySQL's own driver, for which a default one stands in",
         connection("mysql", "//db.example/app", "com.mysql.cj.jdbc.Driver"),
         ". The default driver org.mariadb.jdbc.Driver (Debian's package libmariadb-java) takes jdbc:mysql: URLs."},
        {"a subprotocol nothing is known of", connection("vendor", "//db.example/app", "com.example.Driver"),
         "the default drivers (" + jdbc::joinForReading(jdbc::defaultDriverArchives()) + ")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reason = validationFailure(c.dictionary);
        // The sizes are unsigned, so a reason shorter than the ending would make the subtraction
        // below wrap round and substr throw.
        ASSERT_GE(reason.size(), c.ending.size()) << reason;
        EXPECT_EQ(reason.substr(reason.size() - c.ending.size()), c.ending) << reason;
    }
}

// What the reason for Sybase points to works as it says: jTDS, named in the
// extra class path, takes the URL form given and goes to the network (a port
// where nothing listens refuses it).
TEST(KnownDrivers, ThePackagedDriverNamedForSybaseTakesItsURLForm) {
    // The odd capitals are deliberate: the lookup has to find the entry for jdbc:sybase:Tds:
    // whatever the case of the URL.
    const jdbc::PackagedDriver* jtds = jdbc::packagedDriverForURL("jdbc:SYBASE:tds:db.example:4100");
    ASSERT_NE(jtds, nullptr);
    ASSERT_NE(jtds->debianPackage, nullptr);
    const std::string reason =
        validationFailure(connection("jtds", "sybase://127.0.0.1:1/x", jtds->className, "sa", "", jtds->archivePath));
    // A refused connection proves the whole chain: the class was loaded from the archive, the
    // driver accepted the URL, and it tried to reach the port.
    EXPECT_NE(reason.find("Connection refused"), std::string::npos) << reason;
}

}  // namespace
