// The table of default drivers against what must agree with it: the README's
// list, the packages scripts/deps installs, the archives found, and the
// reason a missing driver class gives.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/jdbc/class_path.h"
#include "host/jdbc/known_drivers.h"
#include "host/jdbc/tests/test_support.h"

using jdbc::testing::connection;
using jdbc::testing::validationFailure;

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether `word` stands in `text` between blanks or line ends.
bool holdsWord(const std::string& text, const std::string& word) {
    auto blank = [](char c) { return c == ' ' || c == '\n'; };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        if (at > 0 && blank(text[at - 1]) && at + word.size() < text.size() && blank(text[at + word.size()]))
            return true;
    return false;
}

std::string codeList(const std::vector<const char*>& items, const char* suffix = "") {
    std::string text;
    for (const char* item : items) text += (text.empty() ? "`" : ", `") + std::string(item) + suffix + "`";
    return text;
}

}  // namespace

TEST(KnownDrivers, TheReadmeListsEveryDefaultDriver) {
    std::string table = "| database | URLs | driver class | Debian package |\n| --- | --- | --- | --- |\n";
    for (const jdbc::KnownDriver& driver : jdbc::knownDrivers()) {
        std::vector<const char*> urls;
        std::vector<std::string> prefixes;
        for (const char* subprotocol : driver.subprotocols) prefixes.push_back(std::string("jdbc:") + subprotocol);
        for (const std::string& prefix : prefixes) urls.push_back(prefix.c_str());
        table += "| " + std::string(driver.name) + " | " + codeList(urls, ":") + " | " + codeList(driver.classNames) +
                 " | `" + driver.debianPackage + "` |\n";
    }
    EXPECT_NE(fileText(SIGNBOX_SOURCE_DIR "/README.md").find(table), std::string::npos) << "README.md lacks:\n"
                                                                                        << table;
}

TEST(KnownDrivers, EveryPackageIsInstalledByTheDependencyScriptAndFound) {
    const std::string deps = fileText(SIGNBOX_SOURCE_DIR "/scripts/deps");
    for (const jdbc::KnownDriver& driver : jdbc::knownDrivers()) {
        SCOPED_TRACE(driver.name);
        EXPECT_TRUE(holdsWord(deps, driver.debianPackage)) << driver.debianPackage;
    }
    // One archive per row: a row whose archive names match nothing installed
    // would leave its driver out without a word.
    EXPECT_EQ(jdbc::defaultDriverArchives().size(), jdbc::knownDrivers().size());
}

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
        ASSERT_GE(reason.size(), c.ending.size()) << reason;
        EXPECT_EQ(reason.substr(reason.size() - c.ending.size()), c.ending) << reason;
    }
}

// What the reason for Sybase points to works as it says: jTDS, named in the
// extra class path, takes the URL form given and goes to the network (a port
// where nothing listens refuses it).
TEST(KnownDrivers, ThePackagedDriverNamedForSybaseTakesItsURLForm) {
    const jdbc::PackagedDriver* jtds = jdbc::packagedDriverForURL("jdbc:SYBASE:tds:db.example:4100");
    ASSERT_NE(jtds, nullptr);
    ASSERT_NE(jtds->debianPackage, nullptr);
    const std::string reason =
        validationFailure(connection("jtds", "sybase://127.0.0.1:1/x", jtds->className, "sa", "", jtds->archivePath));
    EXPECT_NE(reason.find("Connection refused"), std::string::npos) << reason;
}
