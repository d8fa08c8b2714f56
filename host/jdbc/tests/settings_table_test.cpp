// The README's table of settings against the setting's one entry.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "host/jdbc/validation_timeout.h"

namespace {

std::string sourceFile(const char* relative) {
    std::ifstream in(std::string(SIGNBOX_SOURCE_DIR "/") + relative);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readme() { return sourceFile("README.md"); }

// A roff text as its reader sees it: a line break inside a paragraph is one
// space, so the page may wrap the sentence wherever it likes.
std::string joinedLines(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// The README states the key, the range and the default that the parser, the
// log line and the help text use, because all of them come from the entry.
TEST(SettingsTable, ReadmeRowIsTheEntry) {
    const std::string row = jdbc::settingsTableRow(jdbc::kValidationTimeoutSetting);
    EXPECT_NE(readme().find("\n" + row + "\n"), std::string::npos) << "README.md lacks:\n" << row;
}

// The manual page, which CMake fills in from man/signbox-host.1.in, states
// the same example, range and default as the help text.
TEST(SettingsTable, ManPageSentenceIsTheEntry) {
    const std::string page = sourceFile("man/signbox-host.1.in");
    ASSERT_FALSE(page.empty()) << "man/signbox-host.1.in cannot be read";
    const std::string sentence = jdbc::manPageText(jdbc::kValidationTimeoutSetting);
    EXPECT_NE(joinedLines(page).find(sentence), std::string::npos) << "man/signbox-host.1.in lacks:\n" << sentence;
}

// The range in the entry is the one the parser applies, at both of its ends.
TEST(SettingsTable, ParserHoldsTheEntrysRange) {
    const jdbc::SecondsSetting& setting = jdbc::kValidationTimeoutSetting;
    const std::string longest = std::to_string(setting.maxSeconds);
    struct Case { const char* name; std::string text; bool accepted; };
    const Case cases[] = {
        {"the longest bound", longest, true},
        {"just past the longest", longest + ".001", false},
        {"the default", std::to_string(setting.defaultSeconds), true},
        {"zero", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jdbc::parseTimeoutSeconds(c.text).has_value(), c.accepted);
    }
    EXPECT_EQ(setting.defaultBound().count(), setting.defaultSeconds * 1000);
}

}  // namespace
