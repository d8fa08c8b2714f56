/*
 * These tests pin how the user's language settings become an ordered list of codes, and how that
 * order decides which strings table answers a lookup. Settings reach the code through environment
 * variables, so each case holds a LanguageScope for its own duration and the old values return
 * before the next case starts. The fixture writes a small bundle with four language folders into a
 * temporary folder and opens it, and the lookups then run against that bundle. The last test also
 * redirects the log to count reports about a table that does not parse.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/tests/scoped_environment.h"
#include "platform/foundation/tests/temporary_folder.h"

using ns::Bundle;
using ns::testing::ScopedEnvironment;
using ns::testing::TemporaryFolder;

namespace {

// The user's language settings for one case; a null entry is unset.
struct Languages {
    // The order of these fields matters: the cases use designated initialisers, which must follow
    // declaration order. Fields a case leaves out stay null.
    const char* language = nullptr;
    const char* lcAll = nullptr;
    const char* lcMessages = nullptr;
    const char* lang = nullptr;
};

// Takes over all four variables, including those a case leaves null, so the locale of the person
// running the tests cannot change a result.
class LanguageScope {
public:
    explicit LanguageScope(const Languages& l)
        : m_language("LANGUAGE", l.language),
          m_lcAll("LC_ALL", l.lcAll),
          m_lcMessages("LC_MESSAGES", l.lcMessages),
          m_lang("LANG", l.lang) {}

private:
    ScopedEnvironment m_language, m_lcAll, m_lcMessages, m_lang;
};

}  // namespace

TEST(PreferredLanguages, FollowTheUsersSettingsAndEndWithEnglish) {
    struct Case {
        const char* name;
        Languages settings;
        std::vector<std::string> expected;
    };
    // LC_ALL and LC_MESSAGES replace LANG instead of ranking before it, so German is absent from
    // those results. A LANGUAGE list does rank before it: "de:fr_CA:nl" gives de, fr, nl, then sv
    // from LANG, then the closing en. That closing en is not added when the user already listed
    // it, as "en:de" shows.
    const Case cases[] = {
        {"nothing set", {}, {"en"}},
        {"LANG with region and encoding", {.lang = "de_DE.UTF-8"}, {"de", "en"}},
        {"C locale", {.lang = "C"}, {"en"}},
        {"POSIX with encoding", {.lcAll = "POSIX"}, {"en"}},
        {"LC_ALL wins over LANG", {.lcAll = "fr_FR", .lang = "de_DE"}, {"fr", "en"}},
        {"LC_MESSAGES wins over LANG", {.lcMessages = "it_IT@euro", .lang = "de_DE"}, {"it", "en"}},
        {"LANGUAGE list first", {.language = "de:fr_CA:nl", .lang = "sv_SE"}, {"de", "fr", "nl", "sv", "en"}},
        {"English ranked by the user keeps its rank", {.language = "en:de"}, {"en", "de"}},
        {"duplicates once", {.language = "de:de_AT", .lang = "de_DE"}, {"de", "en"}},
        {"entries that are no language code are ignored",
         {.language = "../../etc:x:de/..:1234", .lang = "es_ES"},
         {"es", "en"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageScope scope(c.settings);
        EXPECT_EQ(Bundle::preferredLanguages(), c.expected);
    }
}

// The folder is built anew for each test, so a test may rely on exactly the tables written in
// SetUp.
class LocalizedStrings : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.write("L.bundle/Resources/English.lproj/Localized.strings", R"(
            /* The English table holds every key. */
            "Pick Template" = "Pick Template";
            "Only English" = "Only in English";
            "Quote" = "Say \"hi\"";
        )");
        m_dir.write("L.bundle/Resources/German.lproj/Localized.strings", R"(
            "Pick Template" = "Vorlage wählen";
        )");
        // A folder named by code counts as well as one named by language.
        m_dir.write("L.bundle/Resources/fr.lproj/Localized.strings", R"("Pick Template" = "Choisir un modèle";)");
        m_dir.write("L.bundle/Resources/nl.lproj/Localized.strings", R"("Pick Template" = "Kies" "Broken";)");
        m_bundle = Bundle::bundleWithPath(m_dir.path() + "/L.bundle");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // pointer unchecked.
        ASSERT_NE(m_bundle, nullptr);
    }

    TemporaryFolder m_dir;
    Bundle* m_bundle = nullptr;
};

TEST_F(LocalizedStrings, LooksKeysUpInThePreferredLanguageOrder) {
    struct Case {
        const char* name;
        Languages settings;
        const char* key;
        const char* value;
        const char* table;
        std::string expected;
    };
    // "Only English" has a value that differs from its key, which proves the English table was
    // read and the key was not merely echoed. When no table has the key, a non-empty value wins
    // over the key itself.
    const Case cases[] = {
        {"translated key", {.lang = "de_DE.UTF-8"}, "Pick Template", "", "Localized", "Vorlage wählen"},
        {"key the German table lacks falls back to English", {.lang = "de_DE.UTF-8"}, "Only English", "",
         "Localized", "Only in English"},
        {"untranslated key is itself", {.lang = "de_DE.UTF-8"}, "Unknown key", "", "Localized", "Unknown key"},
        {"untranslated key with a value gives the value", {.lang = "de_DE"}, "Unknown key", "Fallback", "Localized",
         "Fallback"},
        {"missing table gives the key", {.lang = "de_DE"}, "Pick Template", "", "Missing", "Pick Template"},
        {"missing language gives English", {.lang = "ja_JP.UTF-8"}, "Pick Template", "", "Localized",
         "Pick Template"},
        {"folder named by code", {.language = "fr"}, "Pick Template", "", "Localized", "Choisir un modèle"},
        {"escapes are read", {}, "Quote", "", "Localized", "Say \"hi\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageScope scope(c.settings);
        EXPECT_EQ(m_bundle->localizedStringForKey(c.key, c.value, c.table), c.expected);
    }
}

TEST_F(LocalizedStrings, ABrokenTableIsReportedOnceAndSkipped) {
    std::vector<std::string> lines;
    // The sink must be in place before the first lookup, since that is when the broken table is
    // met.
    ns::setLogSink([&](std::string_view line) { lines.emplace_back(line); });
    LanguageScope scope({.language = "nl"});
    EXPECT_EQ(m_bundle->localizedStringForKey("Pick Template", "", "Localized"), "Pick Template");
    EXPECT_EQ(m_bundle->localizedStringForKey("Only English", "", "Localized"), "Only in English");
    // The sink refers to the local vector, so it is removed before the assertion below can leave
    // the test early.
    ns::setLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    // Just the start of the line is compared, leaving the parser's wording after the line number
    // free to change.
    std::string prefix = "Cannot read strings table " + m_bundle->resourcePath() + "/nl.lproj/Localized.strings: line 1";
    EXPECT_EQ(lines[0].substr(0, prefix.size()), prefix);
}
