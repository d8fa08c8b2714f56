// The README's table of settings against the setting's one entry.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "host/jdbc/validation_timeout.h"

namespace {

std::string readme() {
    std::ifstream in(SIGNBOX_SOURCE_DIR "/README.md");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The README states the key, the range and the default that the parser, the
// log line and the help text use, because all of them come from the entry.
TEST(SettingsTable, ReadmeRowIsTheEntry) {
    const std::string row = jdbc::settingsTableRow(jdbc::kValidationTimeoutSetting);
    EXPECT_NE(readme().find("\n" + row + "\n"), std::string::npos) << "README.md lacks:\n" << row;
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
