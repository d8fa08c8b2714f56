// Two panels open at once, in two processes, editing one saved template set.
#include <string>

#include "panel_test_support.h"
#include "platform/defaults/tests/defaults_test_support.h"

namespace signbox::test {
namespace {

using ns::Dictionary;
using ns::Value;

// Each record has one fate: panel a renames Moving, panel b deletes Doomed, and neither touches
// Kept.
constexpr const char* kSaved = R"({
    Moving = {username = u1;};
    Doomed = {username = u2;};
    Kept = {username = u3;};
})";

class TwoPanelsTest : public PanelTest {};

// Adds a template named `name` as the user does: a blank one, renamed.
void addTemplate(Steps& steps, const std::string& name) {
    steps.push_back(UserStep::click("newButton"));
    steps.push_back(UserStep::type("templateNameField", name));
    // Enter commits the typed name, and the alert that follows must be answered before the next
    // step can go on.
    steps.push_back(UserStep::enter("templateNameField"));
    steps.push_back(UserStep::answerAlert(1));
}

TEST_F(TwoPanelsTest, PanelsOpenAtOnceKeepEachOthersTemplates) {
    constexpr int kAddsEach = 40;
    storeDomain("DQModeler", Dictionary{{"JDBC_LOGIN_TEMPLATES", plistDictionary(kSaved)}, {"HostKey", "kept"}});
    // Both processes open their panels before either starts editing, so each begins with the same
    // three templates and knows nothing of the other's changes.
    defaults_test::StartingLine line(2);
    auto panelProcess = [&](const std::string& prefix) {
        // The prefix is captured by value because the returned function outlives this call; the
        // rest refers to locals of the test, which stay alive until both children are waited for.
        return [&, prefix]() -> std::string {
            restartDefaults();
            createPanel();
            if (!line.arrive()) return "the other panel never opened";
            Steps steps;
            for (int i = 0; i < kAddsEach; ++i) {
                addTemplate(steps, prefix + std::to_string(i));
                // Only at i == 20, after the 21st add, does a panel go on to rename or delete, so
                // that edit falls among the other panel's adds.
                if (i != kAddsEach / 2) continue;
                if (prefix == "a") {
                    steps.push_back(choose("Moving"));
                    steps.push_back(UserStep::type("templateNameField", "Moved"));
                    steps.push_back(UserStep::enter("templateNameField"));
                    steps.push_back(UserStep::answerAlert(1));
                } else {
                    steps.push_back(choose("Doomed"));
                    steps.push_back(UserStep::click("deleteButton"));
                }
            }
            play(std::move(steps));
            // Failures recorded in a child are not seen by the parent's test, so they are returned
            // as text.
            return ::testing::Test::HasFailure() ? "the panel of " + prefix + " failed a step" : "";
        };
    };
    defaults_test::ChildProcess a(panelProcess("a")), b(panelProcess("b"));
    ASSERT_TRUE(line.release());
    EXPECT_EQ(a.wait(), "");
    EXPECT_EQ(b.wait(), "");

    std::optional<Value> saved = savedTemplates();
    ASSERT_TRUE(saved && saved->isDictionary());
    const Dictionary& set = *saved->dictionary();
    // 2 * 40 added templates plus Moved and Kept make 82. A panel that saved its own view over the
    // other's would lose templates or bring back Moving or Doomed.
    EXPECT_EQ(set.count(), 2u * kAddsEach + 2) << ::testing::PrintToString(*saved);
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < kAddsEach; ++i) EXPECT_TRUE(set.contains(prefix + std::to_string(i))) << prefix << i;
    // The rename must carry the record along, so u1 is now found under the new name.
    EXPECT_EQ(set.objectForKey("Moved"), Value(Dictionary{{"username", "u1"}}));
    EXPECT_EQ(set.objectForKey("Kept"), Value(Dictionary{{"username", "u3"}}));
    EXPECT_FALSE(set.contains("Moving"));
    EXPECT_FALSE(set.contains("Doomed"));
    EXPECT_EQ(storedDomain("DQModeler")->objectForKey("HostKey"), Value("kept"));
}

}  // namespace
}  // namespace signbox::test
