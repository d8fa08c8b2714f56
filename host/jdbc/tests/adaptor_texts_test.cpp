// The adaptor's own texts come from its strings tables, in the user's
// language; English is the text written in the code, and every translation
// keeps the placeholders of its key.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/jdbc/adaptor_texts.h"
#include "host/jdbc/connection_check.h"
#include "host/jdbc/jdbc_adaptor.h"
#include "platform/foundation/tests/scoped_environment.h"
#include "platform/plist/plist.h"

namespace {

using namespace std::chrono_literals;

ns::Dictionary stringsTable(const std::string& language) {
    const std::string path = std::string(SIGNBOX_SOURCE_DIR) + "/host/jdbc/Resources/" + language +
                             ".lproj/Localized.strings";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto parsed = ns::plist::parseStringsFile(bytes.str());
    EXPECT_TRUE(parsed) << path << ": " << parsed.error.text();
    return parsed ? *parsed.value : ns::Dictionary();
}

int placeholders(const std::string& text) {
    int count = 0;
    for (std::size_t at = text.find("%@"); at != std::string::npos; at = text.find("%@", at + 2)) ++count;
    return count;
}

TEST(AdaptorTexts, EveryTableHasEveryTextWithItsPlaceholders) {
    const ns::Dictionary english = stringsTable("English");
    const ns::Dictionary german = stringsTable("German");
    ASSERT_GT(english.count(), 30u);
    EXPECT_EQ(german.count(), english.count());
    for (const auto& [key, value] : english) {
        SCOPED_TRACE(key);
        // The English table only confirms the code's words.
        EXPECT_EQ(value.stringOrEmpty(), key);
        const std::string* translated = german.stringForKey(key);
        ASSERT_TRUE(translated) << "no German text";
        EXPECT_EQ(placeholders(*translated), placeholders(key));
    }
}

// The English texts the adaptor's sources look up: each literal (or run of
// adjacent literals) that opens a call of adaptorText.
std::vector<std::string> textsLookedUp(const std::string& source) {
    std::vector<std::string> texts;
    const std::string call = "adaptorText(";
    for (std::size_t at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
        std::size_t i = at + call.size();
        std::string text;
        bool literal = false;
        for (;;) {
            while (i < source.size() && std::isspace(static_cast<unsigned char>(source[i]))) ++i;
            if (i >= source.size() || source[i] != '"') break;
            literal = true;
            for (++i; i < source.size() && source[i] != '"'; ++i) {
                if (source[i] != '\\') {
                    text += source[i];
                } else if (source.compare(i, 6, "\\u2014") == 0) {
                    text += "\u2014";
                    i += 5;
                } else {
                    text += source[++i];
                }
            }
            ++i;
        }
        if (literal) texts.push_back(text);
    }
    return texts;
}

TEST(AdaptorTexts, EveryTextTheAdaptorShowsIsInTheTables) {
    const ns::Dictionary german = stringsTable("German");
    std::size_t seen = 0;
    for (const char* file : {"bounded_wait.cpp", "class_path.cpp", "connection_check.cpp", "driver_loaders.cpp",
                             "java_runtime.cpp", "jdbc_adaptor.cpp", "jni_support.cpp"}) {
        std::ifstream in(std::string(SIGNBOX_SOURCE_DIR) + "/host/jdbc/" + file);
        std::ostringstream source;
        source << in.rdbuf();
        for (const std::string& text : textsLookedUp(source.str())) {
            ++seen;
            EXPECT_TRUE(german.stringForKey(text)) << file << ": no table has \"" << text << "\"";
        }
    }
    EXPECT_GT(seen, 30u);
}

TEST(AdaptorTexts, FollowTheUsersLanguage) {
    struct Case {
        const char* lang;
        const char* timeout;
        const char* cancelled;
        const char* missing;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "Der Server hat nicht innerhalb von 2,5 Sekunden geantwortet (jdbc:x:%@).",
         "Der Verbindungsversuch wurde vom Benutzer abgebrochen (jdbc:x:%@).",
         "Die Klassenpfadeinträge /nothere/a.jar und /nothere/b.jar gibt es nicht."},
        {"C.UTF-8", "The server did not answer within 2.5 seconds (jdbc:x:%@).",
         "The connection attempt was cancelled by the user (jdbc:x:%@).",
         "The class path entries /nothere/a.jar and /nothere/b.jar do not exist."},
    };
    ns::testing::ScopedEnvironment language("LANGUAGE", nullptr), all("LC_ALL", nullptr),
        messages("LC_MESSAGES", nullptr);
    jdbc::setAdaptorTextsBundle(SIGNBOX_BUNDLE_DIR "/JDBCAdaptor.bundle");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        ns::testing::ScopedEnvironment lang("LANG", c.lang);
        // A URL's own "%@" is shown as it stands, not filled.
        EXPECT_EQ(jdbc::timeoutReason(2500ms, "jdbc:x:%@"), c.timeout);
        EXPECT_EQ(jdbc::cancelledReason("jdbc:x:%@"), c.cancelled);
        jdbc::ConnectionRequest request;
        request.driverClassName = "com.example.Driver";
        request.extraClasspath = "/nothere/a.jar:/nothere/b.jar";
        EXPECT_EQ(jdbc::checkConnection(request).value_or(""), c.missing);
    }
}

}  // namespace
