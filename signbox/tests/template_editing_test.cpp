// Template editing: picking a template into the form, and creating,
// deleting, updating and renaming templates, with what each one saves.
#include <filesystem>

#include "panel_test_support.h"

namespace signbox::test {
namespace {

using ns::Dictionary;
using ns::Value;

// A small saved set: a template with a class path, one without, and one
// that lacks most keys.
constexpr const char* kSaved = R"({
    WithPath = {username = u1; password = p1; protocol = jdbc; subprotocol = one; JDBCDriverName = d1;
                subname = s1; extraClasspath = "/lib/one.jar";};
    NoPath = {username = u2; password = p2; protocol = jdbc; subprotocol = two; JDBCDriverName = d2;
              subname = s2; extraClasspath = "";};
    Partial = {username = u3; Extra = (1, 2);};
})";

// Each test starts from a panel showing the three saved templates. HostKey sits beside them in the
// same domain to show that a save leaves other keys alone.
class TemplateEditingTest : public PanelTest {
protected:
    void SetUp() override {
        // The base sets up first, and the set is stored before the panel is created, since the
        // panel reads its templates at creation.
        PanelTest::SetUp();
        storeDomain("DQModeler", Dictionary{{"JDBC_LOGIN_TEMPLATES", plistDictionary(kSaved)}, {"HostKey", "kept"}});
        createPanel();
    }

    // When nothing usable was saved this records a failure and returns an empty dictionary, so
    // callers can go on comparing.
    Dictionary savedSet() const {
        std::optional<Value> saved = savedTemplates();
        EXPECT_TRUE(saved && saved->isDictionary()) << "nothing saved";
        return saved && saved->dictionary() ? *saved->dictionary() : Dictionary();
    }
    /// Whether anything was saved since the set was stored by SetUp.
    bool savedSinceSetUp() const { return savedSet() != plistDictionary(kSaved); }

    void expectNoTemplateState() const {
        EXPECT_EQ(popup().indexOfSelectedItem(), 0);
        EXPECT_EQ(field("templateNameField").stringValue(), "");
        EXPECT_FALSE(button("deleteButton").isEnabled());
        EXPECT_FALSE(button("updateConntDictButton").isEnabled());
        // The class path is among these texts: returning to the placeholder clears it, although
        // choosing a template without one does not.
        for (const auto& [key, text] : formTexts()) EXPECT_EQ(text, Value("")) << key;
        EXPECT_TRUE(field("usernameField").hasKeyboardFocus());
    }
};

TEST_F(TemplateEditingTest, ChoosingFillsTheFormAndKeepsAClassPathATemplateLacks) {
    play({choose("WithPath"), check([&] {
              EXPECT_EQ(formTexts(), (Dictionary{{"username", "u1"}, {"password", "p1"}, {"protocol", "jdbc"},
                                                 {"subprotocol", "one"}, {"JDBCDriverName", "d1"},
                                                 {"subname", "s1"}, {"extraClasspath", "/lib/one.jar"}}));
              EXPECT_EQ(field("templateNameField").stringValue(), "WithPath");
              EXPECT_EQ(popup().titleOfSelectedItem(), "WithPath");
              EXPECT_TRUE(button("deleteButton").isEnabled());
              EXPECT_TRUE(button("updateConntDictButton").isEnabled());
              EXPECT_TRUE(field("usernameField").hasKeyboardFocus());
              EXPECT_EQ(field("usernameField").selectedText(), "u1");
          }),
          choose("NoPath"), check([&] {
              // NoPath holds an empty class path and Partial has no such key; both leave
              // /lib/one.jar from WithPath in the field, while the other fields change.
              EXPECT_EQ(field("subprotocolField").stringValue(), "two");
              EXPECT_EQ(field("classpathField").stringValue(), "/lib/one.jar");
          }),
          choose("Partial"), check([&] {
              // Keys the record lacks leave their fields empty.
              EXPECT_EQ(formTexts(), (Dictionary{{"username", "u3"}, {"password", ""}, {"protocol", ""},
                                                 {"subprotocol", ""}, {"JDBCDriverName", ""}, {"subname", ""},
                                                 {"extraClasspath", "/lib/one.jar"}}));
          }),
          UserStep::chooseItem("templatePopup", 0), check([&] { expectNoTemplateState(); })});
    // Choosing saves nothing.
    EXPECT_FALSE(savedSinceSetUp());
}

TEST_F(TemplateEditingTest, NewTemplateIsBlankSelectedAndUnsaved) {
    // The typed password is there to show that a new template does not take over the form.
    play({typeInto("passwordField", "typed"), UserStep::click("newButton"), check([&] {
              EXPECT_EQ(popup().titleOfSelectedItem(), "UNTITLED");
              EXPECT_EQ(field("templateNameField").stringValue(), "UNTITLED");
              for (const auto& [key, text] : formTexts()) EXPECT_EQ(text, Value("")) << key;
              EXPECT_TRUE(field("usernameField").hasKeyboardFocus());
              // The buttons follow only the user's choice in the pop-up.
              EXPECT_FALSE(button("deleteButton").isEnabled());
              EXPECT_FALSE(button("updateConntDictButton").isEnabled());
          }),
          // A second blank template never replaces the first.
          UserStep::click("newButton"), check([&] {
              // UNTITLED is taken, so the next free name gets a number, starting with 2.
              EXPECT_EQ(popup().titleOfSelectedItem(), "UNTITLED 2");
              EXPECT_EQ(field("templateNameField").stringValue(), "UNTITLED 2");
              EXPECT_EQ(templateNames(),
                        (std::vector<std::string>{"NoPath", "Partial", "UNTITLED", "UNTITLED 2", "WithPath"}));
          })});
    EXPECT_FALSE(savedSinceSetUp());

    // Unsaved, the new templates are gone at the next start.
    restartDefaults();
    createPanel();
    EXPECT_EQ(templateNames(), (std::vector<std::string>{"NoPath", "Partial", "WithPath"}));
}

TEST_F(TemplateEditingTest, ANewTemplateCanBeRenamedAtOnceAndUpdatedOnceChosen) {
    // The rename works straight after New, but the update button stays disabled until a template
    // is chosen in the pop-up. That is why Fresh is chosen again before the update.
    play({UserStep::click("newButton"), typeInto("templateNameField", "Fresh"), UserStep::enter("templateNameField"),
          UserStep::answerAlert(1), choose("Fresh"), typeInto("usernameField", "scott"),
          UserStep::click("updateConntDictButton")});
    Dictionary saved = savedSet();
    // The blank template was not saved before its rename, and the rename moves it, so the old name
    // is nowhere in the set.
    EXPECT_FALSE(saved.contains("UNTITLED"));
    ASSERT_TRUE(saved.dictionaryForKey("Fresh"));
    EXPECT_EQ(*saved.dictionaryForKey("Fresh")->stringForKey("username"), "scott");
}

TEST_F(TemplateEditingTest, DeleteRemovesTheTemplateAndSaves) {
    play({choose("NoPath"), UserStep::click("deleteButton"), check([&] {
              expectNoTemplateState();
              EXPECT_EQ(templateNames(), (std::vector<std::string>{"Partial", "WithPath"}));
          })});
    // Builds the expectation from the stored text, so the other two records must come through
    // unchanged, down to the list in Partial.
    Dictionary expected = plistDictionary(kSaved);
    expected.removeObjectForKey("NoPath");
    EXPECT_EQ(savedSet(), expected);
    EXPECT_EQ(storedDomain("DQModeler")->objectForKey("HostKey"), Value("kept"));
}

TEST_F(TemplateEditingTest, DeletingEveryTemplateSavesAnEmptySetAndTheNextStartFallsBack) {
    // A delete goes back to the placeholder and disables the button, so each template has to be
    // chosen before it can be deleted.
    play({choose("NoPath"), UserStep::click("deleteButton"), choose("Partial"), UserStep::click("deleteButton"),
          choose("WithPath"), UserStep::click("deleteButton"),
          check([&] { EXPECT_EQ(popupTitles(), std::vector<std::string>{"Pick Template"}); })});
    // An empty dictionary is stored, not a missing key; savedSet() would fail on the latter. The
    // next start treats it as no set and shows the built-in templates.
    EXPECT_EQ(savedSet(), Dictionary());

    restartDefaults();
    createPanel();
    EXPECT_EQ(templateNames(), (std::vector<std::string>{"Oracle", "Sybase"}));
}

TEST_F(TemplateEditingTest, UpdateStoresTheFormUnderTheSelectedName) {
    // Two rounds in one run. WithPath is updated with an empty class path, which removes the key,
    // so choosing it again leaves the typed /kept.jar in place. NoPath is updated with /two.jar,
    // so choosing it again brings that path back over the emptied field.
    play({choose("WithPath"), typeInto("usernameField", "scott"), typeInto("classpathField", ""),
          // A name typed without a confirmed rename plays no part.
          typeInto("templateNameField", "Elsewhere"), UserStep::click("updateConntDictButton"), check([&] {
              EXPECT_EQ(popup().titleOfSelectedItem(), "WithPath");
              // The update neither reads this name nor puts the selected one back.
              EXPECT_EQ(field("templateNameField").stringValue(), "Elsewhere");
              EXPECT_TRUE(button("deleteButton").isEnabled());
          }),
          typeInto("classpathField", "/kept.jar"), choose("WithPath"),
          check([&] { EXPECT_EQ(field("classpathField").stringValue(), "/kept.jar"); }),
          choose("NoPath"), typeInto("classpathField", "/two.jar"), UserStep::click("updateConntDictButton"),
          typeInto("classpathField", ""), choose("NoPath"),
          check([&] { EXPECT_EQ(field("classpathField").stringValue(), "/two.jar"); })});

    Dictionary saved = savedSet();
    // The whole record is replaced: the empty class path leaves no key behind.
    EXPECT_EQ(*saved.dictionaryForKey("WithPath"),
              (Dictionary{{"username", "scott"}, {"password", "p1"}, {"protocol", "jdbc"}, {"subprotocol", "one"},
                          {"JDBCDriverName", "d1"}, {"subname", "s1"}}));
    EXPECT_EQ(*saved.dictionaryForKey("NoPath")->stringForKey("extraClasspath"), "/two.jar");
    EXPECT_FALSE(saved.contains("Elsewhere"));
    EXPECT_EQ(storedDomain("DQModeler")->objectForKey("HostKey"), Value("kept"));
}

TEST_F(TemplateEditingTest, RenameAsksAndMovesTheRecord) {
    const Dictionary noPath = *plistDictionary(kSaved).dictionaryForKey("NoPath");
    play({choose("NoPath"), typeInto("templateNameField", "Production"), UserStep::enter("templateNameField"),
          UserStep::answerAlert(1), check([&] {
              EXPECT_EQ(popup().titleOfSelectedItem(), "Production");
              EXPECT_EQ(field("templateNameField").stringValue(), "Production");
              // A rename of a chosen template leaves the buttons enabled.
              EXPECT_TRUE(button("deleteButton").isEnabled());
              EXPECT_EQ(field("usernameField").stringValue(), "u2");
          })});
    ASSERT_EQ(alerts().size(), 1u);
    ns::toolkit::AlertRequest expected;
    expected.title = "Confirm";
    expected.message = "Are You Sure You Want To Change The Template Name?";
    expected.defaultButton = "Yes";
    expected.alternateButton = "No";
    EXPECT_EQ(alerts()[0], expected);

    Dictionary saved = savedSet();
    EXPECT_FALSE(saved.contains("NoPath"));
    // The record moves as it was, with its empty extraClasspath; an update from the form would
    // have dropped that key.
    EXPECT_EQ(*saved.dictionaryForKey("Production"), noPath);
    // Still three templates, so the record was moved and not copied.
    EXPECT_EQ(saved.count(), 3u);
}

// Each case reloads the saved set, renames one template and checks the name field, the list and
// whether anything was saved.
TEST_F(TemplateEditingTest, RenameCases) {
    struct Case {
        const char* name;
        std::string from;
        std::string typed;
        int answer;                  // the confirmation's answer; -2 when none must be asked
        std::string nameFieldAfter;  // what the name field shows afterwards
        std::vector<std::string> namesAfter;
        bool saves;
    };
    // Capitals sort before small letters, so nopath comes after WithPath. An empty name becomes
    // UNTITLED in the list while the name field stays empty, and a declined rename puts the old
    // name back into the field.
    const Case cases[] = {
        {"letter case only", "NoPath", "nopath", 1, "nopath", {"Partial", "WithPath", "nopath"}, true},
        {"empty name falls back to UNTITLED", "NoPath", "", 1, "", {"Partial", "UNTITLED", "WithPath"}, true},
        {"declined", "NoPath", "Other", 0, "NoPath", {"NoPath", "Partial", "WithPath"}, false},
        {"unchanged", "NoPath", "NoPath", -2, "NoPath", {"NoPath", "Partial", "WithPath"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, because the alerts are counted below.
        ns::toolkit::transcript().clear();
        // Stored again because an earlier case may have saved its rename; savedSinceSetUp()
        // compares against this very set.
        storeDomain("DQModeler", Dictionary{{"JDBC_LOGIN_TEMPLATES", plistDictionary(kSaved)}});
        createPanel();
        Steps steps{choose(c.from), typeInto("templateNameField", c.typed), UserStep::enter("templateNameField")};
        // An answer is queued only where a question is due, so that none is left over.
        if (c.answer != -2) steps.push_back(UserStep::answerAlert(c.answer));
        steps.push_back(check([&] {
            EXPECT_EQ(field("templateNameField").stringValue(), c.nameFieldAfter);
            EXPECT_EQ(templateNames(), c.namesAfter);
            // The renamed or kept template stays selected; index 0 is the placeholder.
            EXPECT_EQ(popup().indexOfSelectedItem() > 0, true);
        }));
        play(std::move(steps));
        EXPECT_EQ(alerts().size(), c.answer == -2 ? 0u : 1u);
        EXPECT_EQ(savedSinceSetUp(), c.saves);
    }
}

TEST_F(TemplateEditingTest, EmptyNameOnATemplateNamedUntitledChangesNothing) {
    // The new template is called UNTITLED, and an empty name falls back to UNTITLED. Old and new
    // name are then equal, so there is nothing to confirm.
    play({UserStep::click("newButton"), typeInto("templateNameField", ""), UserStep::enter("templateNameField")});
    EXPECT_TRUE(alerts().empty());
}

TEST_F(TemplateEditingTest, RenamingOntoAnotherTemplateAsksBeforeReplacingIt) {
    const Dictionary saved = plistDictionary(kSaved);
    // Declining the replacement keeps both templates and saves nothing.
    play({choose("NoPath"), typeInto("templateNameField", "WithPath"), UserStep::enter("templateNameField"),
          UserStep::answerAlert(1), UserStep::answerAlert(0), check([&] {
              // The first answer agrees to the rename and the second refuses the replacement,
              // which puts the old name back into the field.
              EXPECT_EQ(field("templateNameField").stringValue(), "NoPath");
              EXPECT_EQ(popup().titleOfSelectedItem(), "NoPath");
          })});
    ASSERT_EQ(alerts().size(), 2u);
    ns::toolkit::AlertRequest expected;
    expected.title = "Confirm";
    expected.message = "A Template Named WithPath Already Exists. Do You Want To Replace It?";
    expected.defaultButton = "Replace";
    expected.alternateButton = "Cancel";
    EXPECT_EQ(alerts()[1], expected);
    EXPECT_FALSE(savedSinceSetUp());

    // Accepting it replaces the other template with the renamed one.
    play({choose("NoPath"), typeInto("templateNameField", "WithPath"), UserStep::enter("templateNameField"),
          UserStep::answerAlert(1), UserStep::answerAlert(1),
          check([&] { EXPECT_EQ(popup().titleOfSelectedItem(), "WithPath"); })});
    // WithPath now holds NoPath's record, its own former one is gone, and Partial is untouched.
    EXPECT_EQ(savedSet(), (Dictionary{{"Partial", *saved.dictionaryForKey("Partial")},
                                      {"WithPath", *saved.dictionaryForKey("NoPath")}}));
}

TEST_F(TemplateEditingTest, NothingHappensWithoutASelectedTemplate) {
    // Returning to the placeholder leaves nothing selected, so Enter in the name field asks
    // nothing, renames nothing and leaves the typed text as it is.
    play({choose("WithPath"), UserStep::chooseItem("templatePopup", 0), typeInto("usernameField", "typed"),
          typeInto("templateNameField", "Ignored"), UserStep::enter("templateNameField"), check([&] {
              EXPECT_EQ(field("templateNameField").stringValue(), "Ignored");
              EXPECT_EQ(field("usernameField").stringValue(), "typed");
              EXPECT_EQ(templateNames(), (std::vector<std::string>{"NoPath", "Partial", "WithPath"}));
              // The buttons are disabled here, so the user cannot send their
              // actions; the panel must ignore them all the same.
              for (const char* action : {"deleteTemplate:", "updateConnectDictionary:", "setTemplateName:"})
                  owner().performAction(action, button("deleteButton"));
              // Each action was sent directly with the delete button as its sender, and the set is
              // as before.
              EXPECT_EQ(templateNames(), (std::vector<std::string>{"NoPath", "Partial", "WithPath"}));
              EXPECT_EQ(popup().indexOfSelectedItem(), 0);
          })});
    EXPECT_TRUE(alerts().empty());
    EXPECT_FALSE(savedSinceSetUp());
}

TEST_F(TemplateEditingTest, ATemplateNamedLikeThePlaceholderIsATemplateLikeAnyOther) {
    play({choose("NoPath"), typeInto("templateNameField", "Pick Template"), UserStep::enter("templateNameField"),
          UserStep::answerAlert(1), check([&] {
              // Two items now carry the same title, so only the index tells them apart; code that
              // looked the item up by title would find the placeholder first.
              EXPECT_EQ(popupTitles().front(), "Pick Template");
              // The renamed template's own item is selected, not the placeholder.
              EXPECT_GT(popup().indexOfSelectedItem(), 0);
              EXPECT_EQ(popup().titleOfSelectedItem(), "Pick Template");
          }),
          UserStep::chooseItem("templatePopup", 0), check([&] { expectNoTemplateState(); })});
    // Saved under that name, so the title is not reserved for the placeholder.
    EXPECT_TRUE(savedSet().contains("Pick Template"));
}

}  // namespace
}  // namespace signbox::test
