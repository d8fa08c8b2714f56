// The connection form: a dictionary shown in the fields and read back, with
// the keys the form does not show carried through.
#include <unistd.h>

#include <fstream>

#include "panel_test_support.h"

namespace signbox::test {
namespace {

using ns::Dictionary;
using ns::Value;

// Takes its dictionary by value, so the shared constants stay as they are. A key already there is
// replaced and a new one added: kEmptySix with username "sa" and Other "x" has seven keys, its
// protocol still "jdbc".
Dictionary with(Dictionary d, const Dictionary& changes) {
    for (const auto& [key, value] : changes) d.setObject(value, key);
    return d;
}

// Passing one byte less than the buffer keeps the last zero in place, so a name cut short still
// ends. The call's result is not looked at; an empty buffer gives "localhost". The Sybase case
// expects this name in front of ":3696/dbname".
std::string hostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name[0] ? name : "localhost";
}

// What confirming gives when the form was handed nothing and nobody typed: protocol falls back to
// "jdbc", the others are empty strings. extraClasspath is absent, since an empty class path field
// adds no such key.
const Dictionary kEmptySix{{"username", ""}, {"password", ""},       {"protocol", "jdbc"},
                           {"subprotocol", ""}, {"JDBCDriverName", ""}, {"subname", ""}};

TEST_F(PanelTest, RoundTripsTheConnectionDictionary) {
    const std::string host = hostName();
    Dictionary full{{"username", "sa"},      {"password", "pw"}, {"protocol", "jdbc"},
                    {"subprotocol", "oracle"}, {"JDBCDriverName", "d.Driver"}, {"subname", "thin:@h:1521:X"},
                    {"extraClasspath", "/given.jar"}, {"Other", Value(ns::Array{"a", "b"})}};
    // A number under a key the form does not show must come back as a number. numericUser covers
    // the opposite: 42 passes through a field and returns as the text "42".
    full.setObject(Value::integer(7), "Port");
    Dictionary numericUser{{"username", Value::integer(42)}};
    // The chooser offers only what exists.
    const std::string chosen = m_home / "chosen.jar";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // step picks it.
    std::ofstream(chosen) << "x";

    // A given of nullopt means no dictionary at all, unlike an empty one. The expected value is
    // the whole result, so a lost or added key fails as much as a wrong text.
    struct Case {
        const char* name;
        std::optional<Dictionary> given;
        Steps edits;
        Dictionary expected;
    };
    // The cancelled chooser case rests on cancelling emptying the class path field: "/typed.jar"
    // is typed, the cancel clears it, and the empty field lets the given "/given.jar" through. Had
    // the typed text survived, it would have replaced the given path, as it does in the last case.
    const std::vector<Case> cases = {
        {"every shown key, no edits", full, {}, full},
        {"shown keys missing", Dictionary{{"username", "sa"}, {"Other", "x"}}, {},
         with(kEmptySix, {{"username", "sa"}, {"Other", "x"}})},
        {"no dictionary", std::nullopt, {}, kEmptySix},
        {"empty protocol stays empty", Dictionary{{"protocol", ""}}, {}, with(kEmptySix, {{"protocol", ""}})},
        {"edited fields", Dictionary{{"username", "sa"}, {"Other", "x"}},
         {typeInto("usernameField", "scott"), typeInto("passwordField", "tiger")},
         with(kEmptySix, {{"username", "scott"}, {"password", "tiger"}, {"Other", "x"}})},
        {"spaces are kept", std::nullopt, {typeInto("usernameField", "  sa  ")},
         with(kEmptySix, {{"username", "  sa  "}})},
        {"a number under a shown key comes back as the field's text", numericUser, {},
         with(kEmptySix, {{"username", "42"}})},
        {"a picked template fills the shown keys only", full, {choose("Sybase")},
         with(full, {{"username", "sa"}, {"password", ""}, {"subprotocol", "sybase:Tds"},
                     {"JDBCDriverName", "com.sybase.jdbc.SybDriver"}, {"subname", host + ":3696/dbname"}})},
        {"the placeholder empties the shown keys", full, {choose("Oracle"), UserStep::chooseItem("templatePopup", 0)},
         with(full, {{"username", ""}, {"password", ""}, {"protocol", ""}, {"subprotocol", ""},
                     {"JDBCDriverName", ""}, {"subname", ""}})},
        {"a chosen class path replaces the given one", full,
         {UserStep::click("classpathButton"), UserStep::answerOpenPanel(1, {chosen})},
         with(full, {{"extraClasspath", chosen}})},
        {"a cancelled chooser keeps the given class path", full,
         {typeInto("classpathField", "/typed.jar"), UserStep::click("classpathButton"), UserStep::answerOpenPanel(0)},
         full},
        {"a typed class path is taken", Dictionary{}, {typeInto("classpathField", "/typed.jar")},
         with(kEmptySix, {{"extraClasspath", "/typed.jar"}})},
    };
    // One panel serves all the cases, so texts or a template left over from one would show up in
    // the next.
    createPanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestAdaptor adaptor;
        adaptor.setConnectionDictionary(c.given);
        Steps steps = c.edits;
        // The confirming click has to come last: it ends the run and makes it return a dictionary.
        steps.push_back(confirm());
        std::optional<Dictionary> result = run(adaptor, std::move(steps));
        // Guards the dereferences below. A failure here leaves the whole test, so the remaining
        // cases are not tried.
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.expected) << Value(*result).description();
    }
}

TEST_F(PanelTest, EveryRunStartsInTheNoTemplateState) {
    createPanel();
    TestAdaptor adaptor;
    // These checks are steps because the state they look at belongs to the running panel.
    // Capturing by reference works, as the steps are played before run returns.
    run(adaptor, {choose("Oracle"), check([&] {
                      EXPECT_TRUE(button("deleteButton").isEnabled());
                      EXPECT_TRUE(button("updateConntDictButton").isEnabled());
                      EXPECT_EQ(field("templateNameField").stringValue(), "Oracle");
                  }),
                  typeInto("classpathField", "/left.jar"), cancel()});

    // The cancelled run left "/left.jar" and this dictionary gives "/given.jar", so the empty
    // class path expected below rules out both a leftover and a copy.
    adaptor.setConnectionDictionary(Dictionary{{"username", "sa"}, {"extraClasspath", "/given.jar"}});
    run(adaptor, {check([&] {
                      EXPECT_TRUE(window().isVisible());
                      EXPECT_EQ(popup().indexOfSelectedItem(), 0);
                      EXPECT_EQ(popup().displayedTitle(), "Pick Template");
                      EXPECT_EQ(field("templateNameField").stringValue(), "");
                      EXPECT_FALSE(button("deleteButton").isEnabled());
                      EXPECT_FALSE(button("updateConntDictButton").isEnabled());
                      // The class path never comes from the dictionary.
                      EXPECT_EQ(formTexts(), with(kEmptySix, {{"username", "sa"}, {"extraClasspath", ""}}));
                      EXPECT_TRUE(field("usernameField").hasKeyboardFocus());
                      // The whole name is selected, so the first key typed replaces it.
                      EXPECT_EQ(field("usernameField").selectedText(), "sa");
                  }),
                  cancel()});
    EXPECT_FALSE(window().isVisible());
}

TEST_F(PanelTest, ClassPathChooserOffersArchivesAndDirectoriesFromHome) {
    createPanel();
    TestAdaptor adaptor;
    adaptor.setConnectionDictionary(Dictionary{{"username", "sa"}});
    const std::string archive = m_home / "ojdbc.jar";
    std::ofstream(archive) << "x";
    // The second chooser is cancelled while the field holds the archive, which shows that
    // cancelling empties the field and does not just leave it alone.
    run(adaptor, {UserStep::click("classpathButton"), UserStep::answerOpenPanel(1, {archive}),
                  check([&] {
                      EXPECT_EQ(field("classpathField").stringValue(), archive);
                      // Choosing moves no focus and touches no other field.
                      EXPECT_TRUE(field("usernameField").hasKeyboardFocus());
                      EXPECT_EQ(field("usernameField").stringValue(), "sa");
                  }),
                  UserStep::click("classpathButton"), UserStep::answerOpenPanel(0),
                  check([&] { EXPECT_EQ(field("classpathField").stringValue(), ""); }), cancel()});

    // SetUp clears the transcript, so two means one request for each click, the cancelled one
    // included. It must hold before the list is indexed.
    ASSERT_EQ(filePanels().size(), 2u);
    ns::toolkit::FilePanelRequest expected;
    expected.type = ns::toolkit::FilePanelRequest::Type::Open;
    expected.directory = m_home.path();
    expected.types = {"zip", "jar"};
    expected.allowsMultipleSelection = false;
    expected.canChooseDirectories = true;
    expected.canChooseFiles = true;
    EXPECT_EQ(filePanels()[0], expected);
    // The second request equals the first: a path already chosen changes nothing in what the
    // chooser is asked for.
    EXPECT_EQ(filePanels()[1], expected);
}

}  // namespace
}  // namespace signbox::test
