// One language, two toolkits: the same scripts, played on the headless
// toolkit and on the real Qt widgets (drawn offscreen), print the same
// states, fail the same steps in the same words and end with the same
// status, in English and in German. The user's language comes from LANG
// alone: no locale has to be generated for it.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <sstream>

#include "headless_weston.h"
#include "host_process.h"
#include "test_connections.h"

namespace hosttest {
namespace {

struct Script {
    const char* name;
    std::string steps;  // "$HOME" stands for the private home's path
    /// Options before --script; may write files into the home.
    std::function<std::vector<std::string>(const TemporaryHome&)> arguments;
};

std::vector<std::string> connection(const TemporaryHome& home, const std::string& text) {
    return {"--connection", home.writeFile("c.plist", text)};
}

SilentListener& silentServer() {
    static SilentListener listener;
    return listener;
}

std::vector<Script> scripts() {
    auto noValidation = [](const TemporaryHome&) { return std::vector<std::string>{"--no-validate"}; };
    return {
        {"the panel as it opens", "print\nclick cancelButton\n", noValidation},
        // The placeholder's title is the user's language's on both toolkits.
        {"the placeholder chosen by its English title", "choose templatePopup \"Pick Template\"\nprint\nclick cancelButton\n",
         noValidation},
        {"a template renamed after the question",
         R"(choose templatePopup Oracle
            type templateNameField "Oracle 2"
            enter templateNameField
            print
            answer alert default
            print
            click cancelButton
         )", noValidation},
        {"a rename onto another template's name",
         R"(choose templatePopup Oracle
            type templateNameField Sybase
            enter templateNameField
            answer alert default
            print
            answer alert alternate
            print
            click cancelButton
         )", noValidation},
        {"a new template", "click newButton\nprint\nclick cancelButton\n", noValidation},
        {"export and import with the focus kept",
         R"(type usernameField kept
            click exportButton
            answer save ok "$HOME/templates"
            print
            click importButton
            answer open cancel
            print
            click cancelButton
         )", noValidation},
        {"an import from a file that is not there", "click importButton\nanswer open ok \"$HOME/missing.plist\"\n",
         noValidation},
        {"Enter in the password field confirms", "type passwordField pw\nenter passwordField\n", noValidation},
        {"the adaptor's reason for a missing class path",
         "type usernameField someone\nclick connectButton\nprint\nanswer alert default\nprint\nclick cancelButton\n",
         [](const TemporaryHome& home) {
             return connection(home, connectionText("vendor", "//db.example:1/x", "com.example.VendorDriver",
                                                    home.path() + "/a.jar:" + home.path() + "/b.jar"));
         }},
        {"the progress notice cancelled",
         "click connectButton\ncancel progress\nprint\nanswer alert default\nprint\nclick cancelButton\n",
         [](const TemporaryHome& home) {
             auto arguments = connection(
                 home, connectionText("postgresql", "//127.0.0.1:" + std::to_string(silentServer().port()) + "/postgres",
                                      "org.postgresql.Driver"));
             arguments.insert(arguments.end(), {"-JDBCValidationTimeout", "60"});
             return arguments;
         }},
    };
}

// What a run shows that must not depend on the toolkit: the status, what
// was printed, and the step refused (the line naming it). The private home
// is written as $HOME, as each run has its own.
struct Seen {
    int status = -1;
    std::string out;
    std::string refusal;
};

std::string withHome(std::string text, const std::string& home) {
    for (std::size_t at; (at = text.find(home)) != std::string::npos;) text.replace(at, home.size(), "$HOME");
    return text;
}

// Qt draws offscreen unless a Wayland compositor is given.
Seen play(const Script& script, const std::string& lang, bool qt, const HeadlessWeston* wayland = nullptr) {
    TemporaryHome home;
    std::vector<std::string> arguments = script.arguments(home);
    std::map<std::string, std::string> environment{{"LANG", lang}};
    if (qt) {
        arguments.insert(arguments.begin(), {"--toolkit", "qt"});
        environment["QT_QPA_PLATFORM"] = "offscreen";
        if (wayland)
            for (const auto& [name, value] : wayland->clientEnvironment()) environment[name] = value;
    }
    std::string steps = script.steps;
    for (std::size_t at; (at = steps.find("$HOME")) != std::string::npos;) steps.replace(at, 5, home.path());
    HostRun run = runScript(home, steps, arguments, environment);
    Seen seen{run.status, withHome(run.out, home.path()), ""};
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);)
        if (line.find("steps.script:") != std::string::npos) seen.refusal += withHome(line, home.path()) + "\n";
    return seen;
}

class ToolkitParity : public ::testing::TestWithParam<const char*> {};

TEST_P(ToolkitParity, EveryScriptPrintsAndEndsAlikeOnBothToolkits) {
    const std::string lang = GetParam();
    for (const Script& script : scripts()) {
        SCOPED_TRACE(script.name);
        auto qt = std::async(std::launch::async, [&] { return play(script, lang, true); });
        Seen headless = play(script, lang, false);
        Seen onQt = qt.get();
        EXPECT_EQ(headless.status, onQt.status) << "headless: " << headless.refusal << "Qt: " << onQt.refusal;
        EXPECT_EQ(headless.refusal, onQt.refusal);
        // Compared whole: a difference shows as the two texts.
        EXPECT_EQ(headless.out, onQt.out);
    }
}

// On a Wayland compositor without a keyboard (a headless Weston) the steps
// arrive otherwise (text as an input method's commit), and the panel shows
// the same.
TEST_P(ToolkitParity, OnAWaylandCompositorWithoutAKeyboardToo) {
    if (std::optional<std::string> missing = HeadlessWeston::missingPackages())
        GTEST_SKIP() << "Wayland runs need the Debian packages " << *missing;
    HeadlessWeston weston;
    ASSERT_TRUE(weston.isRunning()) << weston.error();
    const std::string lang = GetParam();
    for (const Script& script : scripts()) {
        SCOPED_TRACE(script.name);
        auto qt = std::async(std::launch::async, [&] { return play(script, lang, true, &weston); });
        Seen headless = play(script, lang, false);
        Seen onWayland = qt.get();
        EXPECT_EQ(headless.status, onWayland.status) << "headless: " << headless.refusal << "Wayland: " << onWayland.refusal;
        EXPECT_EQ(headless.refusal, onWayland.refusal);
        EXPECT_EQ(headless.out, onWayland.out);
    }
}

// The texts the scripts above compare are the user's language's, the
// adaptor's own included; the driver's words and the panel's literal texts
// stay as they are.
TEST_P(ToolkitParity, TheTextsAreTheUsersLanguage) {
    const bool german = std::string(GetParam()).rfind("de", 0) == 0;
    const std::vector<Script> all = scripts();
    auto scriptNamed = [&](const std::string& name) {
        for (const Script& s : all)
            if (name == s.name) return s;
        ADD_FAILURE() << "no script " << name;
        return all.front();
    };
    Seen opened = play(scriptNamed("the panel as it opens"), GetParam(), false);
    EXPECT_NE(opened.out.find(german ? "\"JDBC-Verbindung\"" : "\"JDBC Connection\""), std::string::npos) << opened.out;
    EXPECT_NE(opened.out.find(german ? "\"Vorlage w\\U00E4hlen\"" : "\"Pick Template\""), std::string::npos);

    Seen placeholder = play(scriptNamed("the placeholder chosen by its English title"), GetParam(), false);
    EXPECT_EQ(placeholder.status, german ? 4 : 1) << placeholder.refusal;

    Seen missing = play(scriptNamed("the adaptor's reason for a missing class path"), GetParam(), false);
    EXPECT_NE(missing.out.find(german ? "Die Klassenpfadeintr\\U00E4ge $HOME/a.jar und $HOME/b.jar gibt es nicht."
                                      : "The class path entries $HOME/a.jar and $HOME/b.jar do not exist."),
              std::string::npos)
        << missing.out;

    Seen absent = play(scriptNamed("an import from a file that is not there"), GetParam(), false);
    EXPECT_EQ(absent.status, 4);
    EXPECT_NE(absent.refusal.find("there is nothing at '$HOME/missing.plist' to open"), std::string::npos)
        << absent.refusal;
}

// Steps a person could not take end the run with status 4 on both toolkits,
// and the line that names the step gives the same reason in the same words.
// The driver's words are English in every language, so one language does.
TEST(ToolkitParityRefusals, EveryRefusedStepFailsInOneWordingOnBothToolkits) {
    auto noValidation = [](const TemporaryHome&) { return std::vector<std::string>{"--no-validate"}; };
    auto withNotes = [](const TemporaryHome& home) {
        home.writeFile("notes.txt", "x");
        home.writeFile("a.plist", "{}");
        return std::vector<std::string>{"--no-validate"};
    };
    auto missingClassPath = [](const TemporaryHome& home) {
        return connection(home, connectionText("vendor", "//db.example:1/x", "com.example.VendorDriver",
                                               home.path() + "/a.jar"));
    };
    struct Case {
        Script script;
        std::string reason;  // what the refusal line says after the step it names
    };
    const Case cases[] = {
        {{"a disabled button", "click deleteButton\n", noValidation}, "1:1: cannot click deleteButton: 'deleteButton' is disabled"},
        {{"typing into a button", "type newButton x\n", noValidation},
         "1:1: cannot type into newButton: 'newButton' is not a text field"},
        {{"an alert answered while none shows", "answer alert default\n", noValidation},
         "1:1: cannot answer alert default: no alert is showing but the next step is 'answer alert with 1'"},
        {{"a directory at the import", "click importButton\nanswer open ok \"$HOME\"\n", noValidation},
         "2:1: cannot answer open ok \"$HOME\": the open panel cannot choose directories, but '$HOME' is one"},
        {{"a file of another type at the import", "click importButton\nanswer open ok \"$HOME/notes.txt\"\n", withNotes},
         "2:1: cannot answer open ok \"$HOME/notes.txt\": the open panel offers only plist files, not "
         "'$HOME/notes.txt'"},
        {{"two files at the import", "click importButton\nanswer open ok \"$HOME/a.plist\" \"$HOME/a.plist\"\n", withNotes},
         "2:1: cannot answer open ok \"$HOME/a.plist\" \"$HOME/a.plist\": the open panel allows one choice but the "
         "step chooses 2 paths"},
        {{"a save answer at the import", "click importButton\nanswer save ok \"$HOME/x.plist\"\n", noValidation},
         "2:1: cannot answer save ok \"$HOME/x.plist\": an open panel is showing but the next step is 'answer save "
         "panel with 1 ($HOME/x.plist)'"},
        {{"a button the alert lacks", "type usernameField someone\nclick connectButton\nanswer alert other\n",
          missingClassPath},
         "3:1: cannot answer alert other: the alert has no other button"},
        {{"a click while an alert shows", "type usernameField someone\nclick connectButton\nclick cancelButton\n",
          missingClassPath},
         "\" but the next step is 'click cancelButton'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.name);
        auto qt = std::async(std::launch::async, [&] { return play(c.script, "C.UTF-8", true); });
        Seen headless = play(c.script, "C.UTF-8", false);
        Seen onQt = qt.get();
        EXPECT_EQ(headless.status, 4) << headless.refusal;
        EXPECT_EQ(onQt.status, 4) << onQt.refusal;
        EXPECT_EQ(headless.refusal, onQt.refusal);
        EXPECT_NE(headless.refusal.find(c.reason), std::string::npos) << headless.refusal;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ToolkitParity, ::testing::Values("de_DE.UTF-8", "C.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).rfind("de", 0) == 0 ? "German" : "English";
                         });

}  // namespace
}  // namespace hosttest
