// Creating the panel: the class hook, the interface file, the version, and
// the template set loaded from the defaults or from the built-in templates.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "panel_test_support.h"
#include "platform/appkit/headless/ui_file.h"
#include "platform/dqcontrol/panel_controller.h"
#include "platform/foundation/bundle.h"
#include "platform/plist/plist.h"
#include "platform/runtime/class.h"
#include "signbox/built_in_templates.h"

namespace signbox::test {
namespace {

namespace fs = std::filesystem;

// Tests what a new panel starts with: its class registered for the adaptor name, its controls tied
// to the interface file, and its templates taken from the user defaults or, when those hold no
// usable set, from the built-in texts. The panel tests that need a defaults domain store it before
// they create the panel, because the set is read at creation, and then queue user steps that run()
// plays against a TestAdaptor. The loops that store a domain per case wipe the defaults directory
// and restart the defaults between rounds. The last test works in a child process on an altered
// copy of the bundle.
std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is withheld from gethostname, and the buffer starts zeroed, so a name cut off at
    // the limit still ends in a terminator.
    gethostname(name, sizeof name - 1);
    // The expected subnames below are built from this, so it has to agree with the host that the
    // built-in templates pick, down to localhost for an empty name.
    return name[0] ? name : "localhost";
}

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened yields an
// empty string, the same as an empty file, so existence has to be tested separately.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two panels and a full run go by before the log is counted, so a hook that ran per instance would
// show up as two lines or more.
TEST_F(PanelTest, ClassIsRegisteredAndItsHookLogsOnce) {
    const ns::Class* cls = ns::ClassRegistry::classNamed("JDBCSignbox");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->isSubclassOf("DQSignbox"));
    EXPECT_EQ(dq::PanelController::shared().panelClassNameForAdaptorName("JDBC"), "JDBCSignbox");

    createPanel();
    createPanel();
    TestAdaptor adaptor;
    run(adaptor, {cancel()});
    const auto& lines = capturedLogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "JDBCSignbox initialize"), 1);
    EXPECT_TRUE(cls->isInitialized());
}

// Five kinds of saved state lead to the same two built-in templates: no file, no key, an empty
// dictionary, and values that are a string or a list instead of a dictionary. Starting must
// neither repair nor rewrite such a domain.
TEST_F(PanelTest, StartsFromBuiltInTemplatesWithoutWritingAnything) {
    struct Case {
        const char* name;
        std::optional<const char*> saved;  // the domain "DQModeler", none for no file
    };
    const Case cases[] = {
        {"no domain", std::nullopt},
        {"domain without the key", R"({OtherKey = kept;})"},
        {"empty set", R"({JDBC_LOGIN_TEMPLATES = {}; OtherKey = kept;})"},
        {"a string", R"({JDBC_LOGIN_TEMPLATES = "Oracle";})"},
        {"a list", R"({JDBC_LOGIN_TEMPLATES = ({username = sa;});})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.saved) storeDomain("DQModeler", plistDictionary(*c.saved));
        // Taken after the domain is stored and before the panel exists, so that a write made
        // during creation shows as a difference.
        const std::string before = c.saved ? fileBytes(domainPath("DQModeler")) : std::string();

        createPanel();
        EXPECT_EQ(field("versionField").stringValue(), "0.7");
        EXPECT_EQ(popup().itemTitleAtIndex(0), "Pick Template");
        EXPECT_EQ(popup().indexOfSelectedItem(), 0);
        EXPECT_EQ(popup().displayedTitle(), "Pick Template");
        EXPECT_EQ(templateNames(), (std::vector<std::string>{"Oracle", "Sybase"}));

        if (c.saved)
            EXPECT_EQ(fileBytes(domainPath("DQModeler")), before);
        else
            EXPECT_FALSE(fs::exists(domainPath("DQModeler")));
        // Files first, then the restart: the other way round, the restarted defaults could still
        // read this case's domain.
        fs::remove_all(m_defaultsDir);
        restartDefaults();
    }
    EXPECT_TRUE(alerts().empty());
}

// The host name goes into both subnames: on a machine named box they read thin:@box:1521:ORCL and
// box:3696/dbname.
TEST_F(PanelTest, BuiltInTemplatesHoldTheirRecordsForThisMachine) {
    const std::string host = hostName();
    struct Case {
        const char* name;
        ns::Dictionary record;
    };
    const Case cases[] = {
        {"Oracle",
         {{"username", "dorva"},
          {"password", "quill"},
          {"protocol", "jdbc"},
          {"subprotocol", "oracle"},
          {"JDBCDriverName", "oracle.jdbc.driver.OracleDriver"},
          {"subname", "thin:@" + host + ":1521:ORCL"},
          {"extraClasspath", ""}}},
        {"Sybase",
         {{"username", "sa"},
          {"password", ""},
          {"protocol", "jdbc"},
          {"subprotocol", "sybase:Tds"},
          {"JDBCDriverName", "com.sybase.jdbc.SybDriver"},
          {"subname", host + ":3696/dbname"},
          {"extraClasspath", ""}}},
    };
    createPanel();
    // The steps are queued here and played by run() further down, so the checks execute after the
    // loop has ended. `cases` has to stay alive until then, as the lambdas refer to its elements.
    Steps steps;
    for (const Case& c : cases) {
        steps.push_back(choose(c.name));
        steps.push_back(check([&] {
            // The trace is set inside the lambda because one set in the loop body would be gone by
            // the time the check runs.
            SCOPED_TRACE(c.name);
            EXPECT_EQ(formTexts(), c.record);
        }));
    }
    // The first save writes the built-in templates as they were parsed.
    steps.push_back(choose("Sybase"));
    // This click stores the whole set, which is why the Oracle record can be checked below
    // although it was chosen but not updated.
    steps.push_back(UserStep::click("updateConntDictButton"));
    steps.push_back(cancel());
    TestAdaptor adaptor;
    run(adaptor, std::move(steps));
    ASSERT_TRUE(savedTemplates());
    // An update takes no empty class path into the record.
    ns::Dictionary updatedSybase = cases[1].record;
    // Sybase therefore ends with six keys, while Oracle, which was not updated, keeps seven
    // including its empty class path.
    updatedSybase.removeObjectForKey("extraClasspath");
    EXPECT_EQ(*savedTemplates(), ns::Value(ns::Dictionary{{"Oracle", cases[0].record}, {"Sybase", updatedSybase}}));
}

TEST(BuiltInTemplateTexts, AreCompactPropertyListsInTheirOrder) {
    // The seven key names have 70 characters, the equals sign, two quotes and semicolon after each
    // add 28, and the braces 2, which makes 100.
    EXPECT_EQ(kBlankTemplateRecordText.size(), 100u);
    // A fixed host keeps the text independent of the machine. The string needs a variable of its
    // own, since the string_view in the loop below points into it.
    const std::string builtIn = builtInTemplatesText("db.example.org");
    for (std::string_view text : {kBlankTemplateRecordText, std::string_view(builtIn)})
        EXPECT_EQ(text.find_first_of(" \t\r\n"), std::string_view::npos) << text;

    ns::Value blank = ns::plist::propertyList(kBlankTemplateRecordText);
    ASSERT_TRUE(blank.dictionary());
    // The keys are compared unsorted and are not alphabetical, so the dictionary has to keep the
    // order of the text.
    EXPECT_EQ(blank.dictionary()->allKeys(), (std::vector<std::string>{"protocol", "subprotocol", "username",
                                                                       "password", "JDBCDriverName", "subname",
                                                                       "extraClasspath"}));
    for (const auto& [key, value] : *blank.dictionary()) EXPECT_EQ(value, ns::Value("")) << key;

    ns::Value templates = ns::plist::propertyList(builtIn);
    ASSERT_TRUE(templates.dictionary());
    EXPECT_EQ(templates.dictionary()->allKeys(), (std::vector<std::string>{"Oracle", "Sybase"}));

    // A host name that needs quoting still yields the same two records.
    ns::Value odd = ns::plist::propertyList(builtInTemplatesText(R"(a"b\c)"));
    ASSERT_TRUE(odd.dictionary());
    // The quote and the backslash come back as they went in; a host written without escapes would
    // end the string early or lose the backslash.
    EXPECT_EQ(*odd.dictionary()->dictionaryForKey("Sybase")->stringForKey("subname"), R"(a"b\c:3696/dbname)");
}

// An absent key and an empty one differ: without the key the built-in password stands, while an
// empty value replaces it. The key is stored in NSGlobalDomain here, not in DQModeler.
TEST_F(PanelTest, OraclePasswordComesFromTheDefaultsWhenSet) {
    struct Case {
        const char* name;
        std::optional<ns::Dictionary> domain;
        std::string password;
    };
    const Case cases[] = {
        {"not set", std::nullopt, "quill"},
        {"set", ns::Dictionary{{"JDBC_ORACLE_TEMPLATE_PASSWORD", "s3cret"}}, "s3cret"},
        {"set empty", ns::Dictionary{{"JDBC_ORACLE_TEMPLATE_PASSWORD", ""}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.domain) storeDomain("NSGlobalDomain", *c.domain);
        createPanel();
        TestAdaptor adaptor;
        run(adaptor, {choose("Oracle"), check([&] {
                          EXPECT_EQ(field("passwordField").stringValue(), c.password);
                          EXPECT_EQ(field("usernameField").stringValue(), "dorva");
                      }),
                      cancel()});
        fs::remove_all(m_defaultsDir);
        restartDefaults();
    }
}

TEST_F(PanelTest, LoadsTheSavedSetAlongTheSearchList) {
    const ns::Dictionary saved = plistDictionary(R"({Saved = {username = u;}; Other = {username = o;};})");
    storeDomain("DQModeler", ns::Dictionary{{"JDBC_LOGIN_TEMPLATES", saved}, {"HostKey", "kept"}});

    createPanel();
    EXPECT_EQ(templateNames(), (std::vector<std::string>{"Other", "Saved"}));

    // The argument domain comes before "DQModeler": its set is the one loaded,
    // while a save still goes into "DQModeler" and keeps the host's key.
    restartDefaults({"-JDBC_LOGIN_TEMPLATES", "{Args = {username = a;};}"});
    createPanel();
    EXPECT_EQ(templateNames(), (std::vector<std::string>{"Args"}));
    TestAdaptor adaptor;
    run(adaptor, {choose("Args"), typeInto("usernameField", "changed"), UserStep::click("updateConntDictButton"),
                  cancel()});
    std::optional<ns::Dictionary> domain = storedDomain("DQModeler");
    ASSERT_TRUE(domain);
    EXPECT_EQ(domain->objectForKey("HostKey"), ns::Value("kept"));
    // The save writes the set the panel holds, so Saved and Other are gone from DQModeler. The
    // record started with a user name alone; updating it from the form adds five empty strings,
    // while the empty class path is left out.
    EXPECT_EQ(domain->objectForKey("JDBC_LOGIN_TEMPLATES"),
              ns::Value(plistDictionary(R"({Args = {username = changed; password = ""; protocol = "";
                   subprotocol = ""; JDBCDriverName = ""; subname = "";};})")));
    EXPECT_EQ(domain->count(), 2u);
}

// Loads the real interface file with the panel itself as the owner, seen
// through a recorder: the references and actions it takes are the panel's own
// (the form's table and the rest), so a control or an action renamed in the
// file, or a reference the panel stops taking, shows here.
class RecordingOwner : public ns::InterfaceOwner {
public:
    explicit RecordingOwner(ns::InterfaceOwner& panel) : m_panel(panel) {}
    // The panel is asked first, and a view is recorded only when it accepts the name. Passing the
    // refusal on lets the loader list that name as unknown. For a name seen twice, emplace keeps
    // the first view.
    bool setOutlet(std::string_view name, const ns::View& view) override {
        if (!m_panel.setOutlet(name, view)) return false;
        views.emplace(std::string(name), view);
        return true;
    }
    bool respondsToAction(std::string_view action) const override { return m_panel.respondsToAction(action); }
    void performAction(std::string_view, const ns::View&) override {}
    std::map<std::string, ns::View> views;

private:
    // Held by reference, so the panel has to outlive the recorder.
    ns::InterfaceOwner& m_panel;
};

TEST_F(PanelTest, InterfaceFileNamesEveryReferenceAndAction) {
    createPanel();
    // this-> is needed: the new variable is already in scope in its own initialiser and would hide
    // the fixture's owner().
    RecordingOwner owner(this->owner());
    ns::InterfaceLoadReport report =
        ns::loadInterfaceFile(signboxBundlePath() + "/Resources/JDBCSignbox.ui", owner);
    ASSERT_TRUE(report.status) << report.status.error.message;
    // Every action the file sends is one the panel answers, and a named
    // object the panel takes no reference to is a label or a control that
    // sends one of those actions: a reference misspelt in the file is neither.
    EXPECT_EQ(report.unknownActions, std::vector<std::string>{});
    for (const std::string& name : report.unknownNames) {
        // The arrow is part of the prefix so that the whole name has to match; newButton alone
        // would also match an action sent by a longer name such as newButton2.
        const bool sends = std::any_of(report.actions.begin(), report.actions.end(),
                                       [&](const std::string& a) { return a.starts_with(name + " -> "); });
        EXPECT_TRUE(name.ends_with("Label") || sends) << name << " is named, but the panel takes no reference to it";
    }
    // One window, one popup, nine text fields and five buttons, which are the names looked up
    // below. The count comes before those lookups because operator[] adds an entry for a name that
    // is missing.
    EXPECT_EQ(owner.views.size(), 16u);
    std::vector<std::string> actions = report.actions;
    std::sort(actions.begin(), actions.end());
    EXPECT_EQ(actions, (std::vector<std::string>{
                           "cancelButton -> cancelConnection:",
                           "classpathButton -> setClasspath:",
                           "connectButton -> tryConnection:",
                           "deleteButton -> deleteTemplate:",
                           "exportButton -> exportTemplates:",
                           "importButton -> importTemplates:",
                           "newButton -> newTemplate:",
                           "templateNameField -> setTemplateName:",
                           "templatePopup -> selectLoginTemplate:",
                           "updateConntDictButton -> updateConnectDictionary:",
                       }));
    EXPECT_TRUE(ns::Window(owner.views["jdbcPanel"]));
    EXPECT_TRUE(ns::PopUpButton(owner.views["templatePopup"]));
    for (const char* name : {"usernameField", "passwordField", "protocolField", "subprotocolField", "jdbcDriverField",
                             "parametersField", "classpathField", "templateNameField", "versionField"})
        EXPECT_TRUE(ns::TextField(owner.views[name])) << name;
    for (const char* name : {"newButton", "deleteButton", "exportButton", "importButton", "updateConntDictButton"})
        EXPECT_TRUE(ns::Button(owner.views[name])) << name;
    EXPECT_TRUE(ns::TextField(owner.views["passwordField"]).isSecure());
    EXPECT_FALSE(ns::TextField(owner.views["usernameField"]).isSecure());
}

TEST(StringsTables, EveryLanguageTranslatesEveryKey) {
    const std::string resources = signboxBundlePath() + "/Resources";
    // Gives the keys of one language's table, sorted. A table that does not parse is recorded as a
    // failure and counts as empty, so the test can go on to the other language.
    auto keysOf = [&](const std::string& language) {
        std::string bytes = fileBytes(resources + "/" + language + ".lproj/Localized.strings");
        ns::plist::Result<ns::Dictionary> table = ns::plist::parseStringsFile(bytes);
        EXPECT_TRUE(table) << language << ": " << table.error.text();
        std::vector<std::string> keys = table ? table.value->allKeys() : std::vector<std::string>();
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    std::vector<std::string> english = keysOf("English");
    for (const char* key : {"Pick Template", "UNTITLED", "Confirm", "Are You Sure You Want To Change The Template Name?",
                            "Yes", "No"})
        EXPECT_TRUE(std::binary_search(english.begin(), english.end(), key)) << key;
    // Equality works both ways: a key missing from the German table fails, and so does one that
    // English does not have.
    EXPECT_EQ(keysOf("German"), english);
}

// The window's texts as the user reads them: every one has its German
// entry, and the tips say what the buttons do. "New" empties the form, so a
// tip that promised a template made from the form would cost the user what
// they had typed.
TEST(InterfaceFile, TextsAreTranslatedAndTipsMatchTheActions) {
    const std::string resources = signboxBundlePath() + "/Resources";
    ns::toolkit::headless::UiFile ui = ns::toolkit::headless::readUiFile(resources + "/JDBCSignbox.ui");
    ASSERT_TRUE(ui.root) << ui.error;
    ns::plist::Result<ns::Dictionary> german =
        ns::plist::parseStringsFile(fileBytes(resources + "/German.lproj/JDBCSignbox.strings"));
    ASSERT_TRUE(german) << german.error.text();

    std::map<std::string, std::string> tips;
    // A std::function rather than auto, because the lambda calls itself for the children and needs
    // a name it can capture.
    std::function<void(const ns::toolkit::headless::UiWidget&)> visit = [&](const ns::toolkit::headless::UiWidget& w) {
        for (const char* key : {"windowTitle", "title", "text", "toolTip"}) {
            std::optional<std::string> text = w.property(key);
            if (text && !text->empty()) {
                // The German table is keyed by the source text itself, so rewording a text in the
                // interface file calls for a new key there too.
                EXPECT_TRUE(german.value->contains(*text)) << w.name << " " << key;
            }
        }
        if (std::optional<std::string> tip = w.property("toolTip")) tips[w.name] = *tip;
        for (const auto& child : w.children) visit(child);
    };
    visit(*ui.root);

    EXPECT_EQ(tips["newButton"], "Add a blank template; the form is cleared");
    EXPECT_EQ(tips["updateConntDictButton"], "Write the form into the selected template");
}

TEST_F(PanelTest, PlaceholderFollowsTheUsersLanguage) {
    // Has to precede createPanel(), because the placeholder is already translated when the panel
    // appears.
    setenv("LANGUAGE", "de", 1);
    createPanel();
    EXPECT_EQ(popup().itemTitleAtIndex(0), "Vorlage wählen");
    TestAdaptor adaptor;
    run(adaptor, {UserStep::click("newButton"),
                  check([&] { EXPECT_EQ(field("templateNameField").stringValue(), "UNBENANNT"); }), cancel()});
}

// Runs in a child process of its own (the death-test machinery starts the
// test program afresh), so that the bundle it loads is the only one that
// registers the panel's class.
TEST(StartUpWithoutInterfaceFile, LoadsTemplatesAndRefusesToRunWithoutAWindow) {
    // The threadsafe style is what starts the program afresh; the fast style would fork and carry
    // along the classes this process has registered.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // How the copy of the bundle loses its window, and what the alert then
    // says after "could not be loaded: " (any reason when empty).
    struct Case {
        const char* name;
        bool removeFile;
        std::string reason;
    };
    const Case cases[] = {
        {"no interface file", true, ""},
        {"an interface file without the window", false,
         "the interface file JDBCSignbox.ui holds no window named jdbcPanel"},
    };
    // The restarted child runs through this loop again until it reaches the EXPECT_EXIT it was
    // started for, so `c` is the right case inside the child too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Success is the child's exit with 0 at the very end of the statement; a failed check
        // leaves earlier with 1.
        EXPECT_EXIT(
            {
                ns::toolkit::setBackend(std::make_unique<ns::toolkit::headless::HeadlessBackend>());
                TempDir home;
                setenv("HOME", home.path().c_str(), 1);
                setenv("GNUSTEP_USER_DEFAULTS_DIR", (home / "Defaults").c_str(), 1);
                setenv("LANG", "C", 1);
                unsetenv("LANGUAGE");
                unsetenv("LC_ALL");
                unsetenv("LC_MESSAGES");
                const std::string copy = home / "Signbox.bundle";
                fs::copy(signboxBundlePath(), copy, fs::copy_options::recursive);
                const std::string ui = copy + "/Resources/JDBCSignbox.ui";
                if (c.removeFile) {
                    fs::remove(ui);
                } else {
                    std::ifstream in(ui, std::ios::binary);
                    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                    in.close();
                    const std::string window = "name=\"jdbcPanel\"";
                    // The window is renamed, not removed, so the file keeps its structure. If the
                    // attribute is not found, find gives npos and replace throws
                    // std::out_of_range, so the case cannot pass on an unchanged file.
                    text.replace(text.find(window), window.size(), "name=\"otherPanel\"");
                    // The temporary stream is destroyed at the end of the statement, which writes
                    // the text out before the bundle is loaded.
                    std::ofstream(ui, std::ios::binary | std::ios::trunc) << text;
                }
                // The child ends with _Exit, which runs no destructor: the
                // home is removed on the way out.
                auto leave = [&](int status) {
                    std::error_code ignored;
                    fs::remove_all(home.path(), ignored);
                    std::_Exit(status);
                };
                auto fail = [&](const char* why) {
                    std::fprintf(stderr, "%s\n", why);
                    // Does not return, because leave() ends the process. The checks further down
                    // count on that: they use the loaded class, the panel and alerts[0] without a
                    // branch for the failed case.
                    leave(1);
                };
                auto loaded = ns::Bundle::bundleWithPath(copy)->load();
                if (!loaded) fail(loaded.error.message.c_str());
                takeLogLines();
                std::unique_ptr<ns::Object> object = ns::ClassRegistry::classNamed("JDBCSignbox")->create();
                auto* panel = dynamic_cast<dq::Signbox*>(object.get());
                if (!panel) fail("no panel");
                std::vector<std::string> lines = takeLogLines();
                if (lines != std::vector<std::string>{"JDBCSignbox initialize"}) fail("unexpected log lines");
                if (!ns::toolkit::transcript().alerts.empty()) fail("an alert at start-up");

                TestAdaptor adaptor;
                adaptor.setConnectionDictionary(ns::Dictionary{{"username", "kept"}});
                auto& headless = dynamic_cast<ns::toolkit::headless::HeadlessBackend&>(ns::toolkit::backend());
                ns::toolkit::headless::driverOf(headless).enqueue(UserStep::answerAlert(1));
                if (panel->runPanelForAdaptor(&adaptor, true, false)) fail("a run without a window returned a dictionary");
                const auto& alerts = ns::toolkit::transcript().alerts;
                if (alerts.size() != 1) fail(("alerts: " + std::to_string(alerts.size())).c_str());
                if (alerts[0].title != "Connection Panel Unavailable") fail(alerts[0].title.value_or("none").c_str());
                const std::string lead = "The window of the connection panel could not be loaded: ";
                if (!alerts[0].message.starts_with(lead) || alerts[0].message.size() == lead.size() ||
                    (!c.reason.empty() && alerts[0].message != lead + c.reason))
                    fail(alerts[0].message.c_str());
                if (adaptor.connectionDictionary() != ns::Dictionary{{"username", "kept"}}) fail("adaptor changed");
                if (!adaptor.asserted.empty()) fail("asserted without a window");
                leave(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace signbox::test
