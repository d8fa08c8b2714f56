// Two panels open at once, in two processes, editing one saved template set.
#include <poll.h>
#include <unistd.h>

#include <string>

#include "panel_test_support.h"
#include "platform/defaults/tests/defaults_test_support.h"
#include "platform/defaults/user_defaults.h"
#include "platform/plist/plist.h"

namespace signbox::test {
namespace {

using ns::Dictionary;
using ns::Value;

// Each entry has its own username, so a test can tell a renamed template from a new one: u1 has to
// turn up again under "Moved".
constexpr const char* kSaved = R"({
    Moving = {username = u1;};
    Doomed = {username = u2;};
    Kept = {username = u3;};
})";

class TwoPanelsTest : public PanelTest {};

// Adds a template named `name` as the user does: a blank one, renamed.
void addTemplate(Steps& steps, const std::string& name) {
    // The steps are only queued here; nothing happens until the caller hands the list to play.
    // Their order matters, since the name must be in the field before enter commits it.
    steps.push_back(UserStep::click("newButton"));
    steps.push_back(UserStep::type("templateNameField", name));
    steps.push_back(UserStep::enter("templateNameField"));
    steps.push_back(UserStep::answerAlert(1));
}

TEST_F(TwoPanelsTest, PanelsOpenAtOnceKeepEachOthersTemplates) {
    constexpr int kAddsEach = 40;
    storeDomain("DQModeler", Dictionary{{"JDBC_LOGIN_TEMPLATES", plistDictionary(kSaved)}, {"HostKey", "kept"}});
    // Both panels have to be open before either edits. A panel opened after the other's first
    // saves would simply load them, and the test would show nothing about stale copies.
    defaults_test::StartingLine line(2);
    auto panelProcess = [&](const std::string& prefix) {
        // prefix is captured by value because the outer lambda's parameter is gone by the time the
        // child runs. What is captured by reference lives in the test body, which waits for both
        // children.
        return [&, prefix]() -> std::string {
            restartDefaults();
            createPanel();
            if (!line.arrive()) return "the other panel never opened";
            Steps steps;
            for (int i = 0; i < kAddsEach; ++i) {
                addTemplate(steps, prefix + std::to_string(i));
                // At i = 20, after its 21st add, each panel makes one edit to a template from
                // kSaved, and 19 adds follow. Those later saves are what would bring "Moving" or
                // "Doomed" back if a panel wrote out an old copy of the set.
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
            // A failed expectation is recorded only in the process where it happened, so the child
            // reports it as text. The empty string means success.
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
    // 2 * 40 + 2 = 82: the 80 added templates plus "Moved" and "Kept". The rename leaves the count
    // as it was and the deletion takes one off the original three.
    EXPECT_EQ(set.count(), 2u * kAddsEach + 2) << ::testing::PrintToString(*saved);
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < kAddsEach; ++i) EXPECT_TRUE(set.contains(prefix + std::to_string(i))) << prefix << i;
    EXPECT_EQ(set.objectForKey("Moved"), Value(Dictionary{{"username", "u1"}}));
    EXPECT_EQ(set.objectForKey("Kept"), Value(Dictionary{{"username", "u3"}}));
    EXPECT_FALSE(set.contains("Moving"));
    EXPECT_FALSE(set.contains("Doomed"));
    // HostKey sits beside the template set in the same domain, so saving templates must not drop
    // the domain's other keys.
    EXPECT_EQ(storedDomain("DQModeler")->objectForKey("HostKey"), Value("kept"));
}

// One process telling another that it got somewhere: a pipe whose reader
// waits for the writer's byte. Every process holds the write end, so a writer
// that died cannot end the wait; a minute is far more than any step takes,
// and only keeps a broken test from hanging.
class Signal {
public:
    // Construct this before starting the child that uses it: the two processes share the pipe only
    // because the child inherits its descriptors.
    Signal() {
        if (::pipe(m_fd) != 0) std::abort();
    }
    ~Signal() {
        ::close(m_fd[0]);
        ::close(m_fd[1]);
    }
    // The negation is there because some compilers still warn about an ignored write result when
    // it is merely cast to void.
    void raise() { (void)!::write(m_fd[1], "x", 1); }
    // Takes the byte out of the pipe, so one raise satisfies one await. False means that no byte
    // came in time or that the wait failed.
    bool await() {
        pollfd p{m_fd[0], POLLIN, 0};
        char byte;
        return ::poll(&p, 1, 60'000) == 1 && ::read(m_fd[0], &byte, 1) == 1;
    }
    // Looks without waiting and leaves the byte in the pipe, so once raised this stays true on
    // repeated calls, as the writer's loop needs.
    bool raised() {
        pollfd p{m_fd[0], POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

private:
    int m_fd[2];
};

// A set large enough that reading it takes a while, as a user's set of
// thousands of templates does: a save by another process is then likely to
// land while a panel starts.
Dictionary largeTemplateSet(int count) {
    Dictionary set;
    // The "saved" names cannot collide with the "w" and "panel" names added later, so the final
    // count is a plain sum.
    for (int i = 0; i < count; ++i)
        set.setObject(Dictionary{{"username", "user" + std::to_string(i)}, {"subname", "//host/db" + std::to_string(i)}},
                      "saved" + std::to_string(i));
    return set;
}

TEST_F(TwoPanelsTest, APanelStartingWhileAnotherProcessSavesKeepsWhatThatProcessSaved) {
    constexpr int kPanels = 12;
    storeDomain("DQModeler", Dictionary{{"JDBC_LOGIN_TEMPLATES", largeTemplateSet(3000)}});
    // Another writer of the set, as a panel or dqdefaults would be, adds
    // templates of its own one save after the other while the panels start.
    Signal started, stop;
    defaults_test::ChildProcess writer([&]() -> std::string {
        ns::UserDefaults defaults(m_defaultsDir, {"writer"}, "DQModeler");
        int added = 0;
        // The first pass does not consult stop, so at least one save is attempted before the loop
        // can end.
        for (; added == 0 || !stop.raised(); ++added) {
            // The domain is read afresh on every pass, so templates that panels have saved since
            // the last one are carried into the next write.
            Dictionary domain = defaults.persistentDomainForName("DQModeler").value_or(Dictionary{});
            Dictionary set;
            if (const Dictionary* stored = domain.dictionaryForKey("JDBC_LOGIN_TEMPLATES")) set = *stored;
            set.setObject(Dictionary{{"username", "w"}}, "w" + std::to_string(added));
            domain.setObject(std::move(set), "JDBC_LOGIN_TEMPLATES");
            if (!defaults.setPersistentDomain(std::move(domain), "DQModeler")) return "the writer's save failed";
            // Raised only after the first save has succeeded, so the first panel starts when the
            // writer is already at work.
            if (added == 0) started.raise();
        }
        // The count and the error text come back through the same string. atoi turns the error
        // text into 0, so the check for more than zero fails and prints the message.
        return std::to_string(added);
    });
    ASSERT_TRUE(started.await());
    for (int i = 0; i < kPanels; ++i) {
        const std::string name = "panel" + std::to_string(i);
        EXPECT_EQ(defaults_test::runInChild([&]() -> std::string {
                      restartDefaults();
                      createPanel();
                      Steps steps;
                      addTemplate(steps, name);
                      play(std::move(steps));
                      return ::testing::Test::HasFailure() ? "the panel failed a step" : "";
                  }),
                  "");
    }
    // This must come before the wait, because the writer loops until it sees the signal.
    stop.raise();
    const std::string written = writer.wait();
    const int added = std::atoi(written.c_str());
    ASSERT_GT(added, 0) << written;

    std::optional<Value> saved = savedTemplates();
    ASSERT_TRUE(saved && saved->isDictionary());
    const Dictionary& set = *saved->dictionary();
    // Losses are counted rather than expected one by one, so a failure gives one total instead of
    // a message for each template.
    int lost = 0;
    for (int i = 0; i < added; ++i) lost += set.contains("w" + std::to_string(i)) ? 0 : 1;
    EXPECT_EQ(lost, 0) << "templates of the other writer removed, of " << added;
    for (int i = 0; i < kPanels; ++i) EXPECT_TRUE(set.contains("panel" + std::to_string(i))) << i;
    EXPECT_EQ(set.count(), 3000u + static_cast<unsigned>(added) + kPanels);
}

// The second panel of the tests below starts once the first is open, adds a
// template and says so while the first waits.
class TwoPanelsWhileOneWorksTest : public TwoPanelsTest {
protected:
    // Blocks the caller until the second panel is done, so the first panel's process must already
    // be running. saved is raised before failures are looked at, so a failed step does not leave
    // the first panel waiting out its timeout.
    std::string addElsewhere(Signal& open, Signal& saved, const std::string& name) {
        return defaults_test::runInChild([&]() -> std::string {
            if (!open.await()) return "the first panel never opened";
            restartDefaults();
            createPanel();
            Steps steps;
            addTemplate(steps, name);
            play(std::move(steps));
            saved.raise();
            return ::testing::Test::HasFailure() ? "the other panel failed a step" : "";
        });
    }
};

TEST_F(TwoPanelsWhileOneWorksTest, AnImportReplacesTheStoredSetWhole) {
    storeDomain("DQModeler", Dictionary{{"JDBC_LOGIN_TEMPLATES", plistDictionary(kSaved)}});
    const std::string file = m_home / "JDBCTemplates.plist";
    ASSERT_TRUE(ns::plist::writeToFile(ns::Value(plistDictionary("{ Imported = {username = i;}; }")), file,
                                       ns::plist::Atomicity::Atomic));
    Signal open, saved;
    defaults_test::ChildProcess first([&]() -> std::string {
        restartDefaults();
        createPanel();
        // This check holds the first panel between opening and its first edit, so its copy of the
        // set predates "Elsewhere". Raising open must precede the wait for saved, or each process
        // would wait for the other.
        play({check([&] {
                  open.raise();
                  saved.await();
              }),
              UserStep::click("importButton"), UserStep::answerOpenPanel(1, {file}),
              check([&] { EXPECT_EQ(templateNames(), std::vector<std::string>{"Imported"}); })});
        return ::testing::Test::HasFailure() ? "the importing panel failed a step" : "";
    });
    EXPECT_EQ(addElsewhere(open, saved, "Elsewhere"), "");
    EXPECT_EQ(first.wait(), "");

    std::optional<Value> stored = savedTemplates();
    ASSERT_TRUE(stored);
    // Equality with the whole imported set also proves that the three templates of kSaved are
    // gone.
    EXPECT_EQ(*stored, Value(plistDictionary("{ Imported = {username = i;}; }")))
        << "the template another panel added before the import is not merged into it";
}

TEST_F(TwoPanelsWhileOneWorksTest, AfterASaveThePanelShowsWhatWasStoredAndKeepsTheSelectionAndForm) {
    storeDomain("DQModeler", Dictionary{{"JDBC_LOGIN_TEMPLATES", plistDictionary(kSaved)}});
    Signal open, saved;
    defaults_test::ChildProcess first([&]() -> std::string {
        restartDefaults();
        createPanel();
        // "Elsewhere" is stored while this panel is held here, so the panel can learn of it only
        // through its own later save. The password is typed after that save and is therefore
        // unsaved form text, which refreshing the list must not wipe.
        play({check([&] {
                  open.raise();
                  saved.await();
              }),
              choose("Kept"), typeInto("usernameField", "changed"), UserStep::click("updateConntDictButton"),
              typeInto("passwordField", "typed after the save"), check([&] {
                  // The names are expected in alphabetical order, not in the order of kSaved.
                  EXPECT_EQ(templateNames(), (std::vector<std::string>{"Doomed", "Elsewhere", "Kept", "Moving"}));
                  EXPECT_EQ(popup().titleOfSelectedItem(), "Kept");
                  EXPECT_EQ(field("templateNameField").stringValue(), "Kept");
                  EXPECT_EQ(field("usernameField").stringValue(), "changed");
                  EXPECT_EQ(field("passwordField").stringValue(), "typed after the save");
                  EXPECT_TRUE(button("deleteButton").isEnabled());
              }),
              // The template the other panel added is the panel's own now:
              // choosing it fills the form, and deleting it is saved.
              choose("Elsewhere"), check([&] { EXPECT_EQ(field("usernameField").stringValue(), ""); }),
              UserStep::click("deleteButton")});
        return ::testing::Test::HasFailure() ? "the first panel failed a step" : "";
    });
    EXPECT_EQ(addElsewhere(open, saved, "Elsewhere"), "");
    EXPECT_EQ(first.wait(), "");

    std::optional<Value> stored = savedTemplates();
    ASSERT_TRUE(stored && stored->isDictionary());
    // Three originals plus "Elsewhere", less its deletion, leaves "Doomed", "Kept" and "Moving".
    EXPECT_EQ(stored->dictionary()->allKeys().size(), 3u) << ::testing::PrintToString(*stored);
    EXPECT_FALSE(stored->dictionary()->contains("Elsewhere"));
    // The update writes every form field, so an entry that held only a username now has empty
    // strings for the rest. The password is empty because it was typed after the save, and
    // choosing another template did not store it.
    EXPECT_EQ(stored->dictionary()->objectForKey("Kept"),
              Value(plistDictionary(
                  R"({username = changed; password = ""; protocol = ""; subprotocol = ""; JDBCDriverName = ""; subname = "";})")));
}

}  // namespace
}  // namespace signbox::test
