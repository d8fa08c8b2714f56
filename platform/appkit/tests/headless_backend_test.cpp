// What the headless toolkit does beyond the contract: reading .ui files, the
// messages of refused steps, and what it records for tests and scripted use.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/appkit/automation/headless_driver.h"
#include "platform/appkit/headless/headless_backend.h"
#include "platform/appkit/headless/ui_file.h"
#include "platform/appkit/interface.h"
#include "platform/appkit/panels.h"
#include "platform/foundation/tests/temporary_folder.h"

namespace ns::toolkit::headless {
namespace {

using Step = UserStep;

// Runs the toolkit on plain objects instead of widgets and checks what is built from .ui text,
// which steps are refused and why, and what is recorded. A test writes its .ui text to a private
// folder and loads it through the backend, to look at the objects, or through loadInterfaceFile
// with an owner, to run sessions. Queued steps are played while a modal call waits, and a step may
// itself open an alert whose wait takes the following steps. The transcript is reached through a
// free function, not the backend, so the fixture clears it before and after each test.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto b = std::make_unique<HeadlessBackend>();
        m_backend = b.get();
        setBackend(std::move(b));
        transcript().clear();
    }
    void TearDown() override {
        setBackend(nullptr);
        transcript().clear();
    }

    HeadlessBackend& backend() { return *m_backend; }
    HeadlessDriver& driver() { return driverOf(*m_backend); }

    // The stream is a temporary that is destroyed at the end of its statement, so the text is
    // flushed and the file closed before the path is returned. A second call with the same name
    // replaces the content.
    std::string writeFile(const std::string& name, const std::string& text) {
        std::string path = (m_dir / name).string();
        std::ofstream(path) << text;
        return path;
    }
    // EXPECT instead of ASSERT, since a fatal assertion can stand only in a function that returns
    // void. A failed load returns an empty interface after the failure is reported.
    LoadedInterface load(const std::string& uiText) {
        auto loaded = backend().loadInterface(writeFile("window.ui", uiText));
        EXPECT_TRUE(loaded) << loaded.error.message;
        return loaded ? std::move(*loaded) : LoadedInterface();
    }
    std::string loadError(const std::string& uiText) {
        auto loaded = backend().loadInterface(writeFile("bad.ui", uiText));
        EXPECT_FALSE(loaded);
        return loaded.error.message;
    }
    // Private to this run: two suites at once must not share, or remove,
    // each other's files.
    ns::testing::TemporaryFolder m_folder{"headless"};
    // Initialised from m_folder, so it must stay declared after it.
    std::filesystem::path m_dir = m_folder.folder();

private:
    HeadlessBackend* m_backend = nullptr;
};

// A window as Designer writes one: controls inside layouts, a group box and a
// tab page, and every class the toolkit knows.
constexpr const char* kWindow = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <widget class="QMainWindow" name="mainWindow">
  <property name="windowTitle"><string>Main &amp; only</string></property>
  <widget class="QWidget" name="centralwidget">
   <layout class="QGridLayout" name="grid">
    <item row="0" column="0">
     <widget class="QGroupBox" name="box">
      <layout class="QVBoxLayout" name="boxLayout">
       <item><widget class="QLineEdit" name="passwordField">
        <property name="echoMode"><enum>QLineEdit::PasswordEchoOnEdit</enum></property>
        <property name="action" stdset="0"><string>enterPassword:</string></property>
       </widget></item>
       <item><layout class="QHBoxLayout" name="inner">
        <item><widget class="QLabel" name="versionField"><property name="text"><string>0.7</string></property></widget></item>
        <item><spacer name="spacer"/></item>
       </layout></item>
      </layout>
     </widget>
    </item>
    <item row="1" column="0">
     <widget class="QTabWidget" name="tabs">
      <widget class="QWidget" name="page">
       <layout class="QVBoxLayout" name="pageLayout">
        <item><widget class="QToolButton" name="classpathButton">
         <property name="text"><string>...</string></property>
         <property name="enabled"><bool>false</bool></property>
        </widget></item>
        <item><widget class="QComboBox" name="templatePopup">
         <property name="currentIndex"><number>1</number></property>
         <item><property name="text"><string>a</string></property></item>
         <item><property name="text"><string>b</string></property></item>
        </widget></item>
       </layout>
      </widget>
     </widget>
    </item>
   </layout>
  </widget>
 </widget>
</ui>
)";

// Objects come in the order of the file, window first, and the checks below index them by that
// order: 1 is passwordField inside a group box, 4 is templatePopup on a tab page.
TEST_F(HeadlessTest, BuildsControlsThroughContainersAndLayouts) {
    LoadedInterface loaded = load(kWindow);
    std::vector<std::string> names;
    for (const auto& o : loaded.objects) names.push_back(o.name);
    EXPECT_EQ(names, (std::vector<std::string>{"mainWindow", "passwordField", "versionField", "classpathButton",
                                               "templatePopup"}))
        << "containers are walked through, not handed out";

    auto window = std::dynamic_pointer_cast<HeadlessWindow>(loaded.objects[0].view);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Main & only");
    EXPECT_EQ(window->controls().size(), 4u);

    auto password = std::dynamic_pointer_cast<HeadlessTextField>(loaded.objects[1].view);
    ASSERT_TRUE(password);
    // PasswordEchoOnEdit counts as secure, as plain Password does in the panel used further down.
    EXPECT_TRUE(password->isSecure());
    // The action comes from a dynamic property of the widget, marked with stdset 0 in the file,
    // and is handed out beside the view.
    EXPECT_EQ(loaded.objects[1].action, "enterPassword:");
    EXPECT_EQ(password->window(), window.get());

    auto version = std::dynamic_pointer_cast<HeadlessTextField>(loaded.objects[2].view);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->stringValue(), "0.7");
    EXPECT_FALSE(version->isEditable());

    auto button = std::dynamic_pointer_cast<HeadlessButton>(loaded.objects[3].view);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->title(), "...");
    EXPECT_FALSE(button->isEnabled());

    auto popup = std::dynamic_pointer_cast<HeadlessPopUpButton>(loaded.objects[4].view);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->numberOfItems(), 2);
    // In the file currentIndex stands before the two items, so the value 1 has to be kept until
    // the items exist.
    EXPECT_EQ(popup->indexOfSelectedItem(), 1);
}

TEST_F(HeadlessTest, RejectsBrokenInterfaceFiles) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // the message after the file's path
    };
    // The document type case declares one tiny entity, which shows that the declaration itself is
    // refused, whatever it would expand to. The duplicate names belong to different classes, a
    // QLineEdit and a QPushButton, so the name alone decides.
    const Case cases[] = {
        {"not XML", "<ui version=\"4.0\">\n<widget class=\"QDialog\" name=\"w\">\n</ui>",
         ": line 3: Opening and ending tag mismatch: widget line 2 and ui"},
        {"another root element", "<interface><widget class=\"QDialog\" name=\"w\"/></interface>",
         ": expected <ui> as the root element, saw <interface>"},
        {"no widget", "<ui version=\"4.0\"><class>X</class></ui>", ": the file describes no widget"},
        {"a document type declaration",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE ui [<!ENTITY big \"xxxxxxxx\">]>\n<ui><widget class=\"QDialog\" "
         "name=\"w\"><property name=\"windowTitle\"><string>&big;</string></property></widget></ui>",
         ": a document type declaration is not allowed in an interface file"},
        {"two objects of one name",
         "<ui><widget class=\"QDialog\" name=\"w\"><widget class=\"QLineEdit\" name=\"f\"/>"
         "<widget class=\"QPushButton\" name=\"f\"/></widget></ui>",
         ": two objects are named 'f'"},
    };
    const std::string path = (m_dir / "bad.ui").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadError(c.text), path + c.error);
    }
    // The last case is well formed and describes a dialog, so its error comes up at a point where
    // a window could already have been registered.
    EXPECT_TRUE(backend().windows().empty()) << "a failed load leaves no window behind";

    auto missing = backend().loadInterface((m_dir / "none.ui").string());
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error.message, "cannot read " + (m_dir / "none.ui").string() + ": No such file or directory");
    auto folder = backend().loadInterface(m_dir.string());
    EXPECT_FALSE(folder);
    EXPECT_EQ(folder.error.message, "cannot read " + m_dir.string() + ": it is a directory");
}

constexpr const char* kPanel = R"(<ui version="4.0">
 <widget class="QDialog" name="jdbcPanel">
  <property name="windowTitle"><string>JDBC</string></property>
  <widget class="QLineEdit" name="usernameField"/>
  <widget class="QLineEdit" name="passwordField">
   <property name="echoMode"><enum>QLineEdit::Password</enum></property>
  </widget>
  <widget class="QComboBox" name="templatePopup"/>
  <widget class="QPushButton" name="deleteButton">
   <property name="enabled"><bool>false</bool></property>
   <property name="text"><string>Delete</string></property>
  </widget>
  <widget class="QPushButton" name="newButton"><property name="text"><string>New</string></property></widget>
 </widget>
</ui>
)";

// Accepts each outlet without storing it and responds to no action, so the tests reach the
// controls through viewNamed and the steps.
struct NullOwner : InterfaceOwner {
    bool setOutlet(std::string_view, const View&) override { return true; }
    bool respondsToAction(std::string_view) const override { return false; }
    void performAction(std::string_view, const View&) override {}
};

// Each case runs a session on the same panel, loaded once. The driver's refusal surfaces as a
// UserStepError out of runModalForWindow, with the text that is compared here.
TEST_F(HeadlessTest, RefusedStepsSayWhy) {
    NullOwner owner;
    ASSERT_TRUE(loadInterfaceFile(writeFile("panel.ui", kPanel), owner).status);
    Window window(View(backend().viewNamed("jdbcPanel")));
    ASSERT_TRUE(window);

    struct Case {
        const char* name;
        std::vector<UserStep> steps;
        std::string message;
    };
    // An alert or panel opened by a run step waits inside that step, so the next queued step meets
    // it rather than the window behind. templatePopup has no items, so even index 0 is out of
    // range.
    const Case cases[] = {
        {"unknown control", {Step::click("fooButton")}, "no control named 'fooButton' in the window 'jdbcPanel'"},
        {"disabled", {Step::click("deleteButton")}, "'deleteButton' is disabled"},
        {"wrong kind", {Step::chooseItem("newButton", 0)}, "'newButton' is not a pop-up button"},
        {"empty pop-up", {Step::chooseItem("templatePopup", 0)}, "'templatePopup' has no item 0 (it has 0)"},
        {"alert expected",
         {Step::run([] { runAlertPanel(std::nullopt, "Sure?", std::nullopt, std::nullopt, std::nullopt); }),
          Step::click("newButton")},
         "an alert is showing: \"Sure?\" but the next step is 'click newButton'"},
        {"panel expected",
         {Step::run([] { SavePanel::savePanel().runModalForDirectory(std::nullopt, std::nullopt); }),
          Step::answerOpenPanel(0)},
         "a save panel is showing but the next step is 'answer open panel with 0'"},
        {"answer without a panel", {Step::answerSavePanel(1, "/tmp/x")},
         "no file panel is showing but the next step is 'answer save panel with 1 (/tmp/x)'"},
        {"nothing left", {}, "the program waits for the user but no step is left (a modal session runs on 'jdbcPanel')"},
        {"nothing left at an alert",
         {Step::run([] { runAlertPanel(std::nullopt, "Sure?", std::nullopt, std::nullopt, std::nullopt); })},
         "the program waits for the user but no step is left (an alert is showing: \"Sure?\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver().clear();
        driver().enqueue(c.steps);
        try {
            NSApp().runModalForWindow(window);
            ADD_FAILURE() << "the step was played";
        } catch (const UserStepError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(backend().modalDepth(), 0);
    }
}

TEST_F(HeadlessTest, RecordsWhatTheUserSees) {
    NullOwner owner;
    ASSERT_TRUE(loadInterfaceFile(writeFile("panel.ui", kPanel), owner).status);
    Window window(View(backend().viewNamed("jdbcPanel")));
    TextField password(View(backend().viewNamed("passwordField")));
    auto passwordView = std::dynamic_pointer_cast<HeadlessTextField>(backend().viewNamed("passwordField"));
    ASSERT_TRUE(passwordView);

    bool hiddenDuringAlert = false;
    // The second step does not return until its alert is answered, so the third and fourth are
    // played inside it. Window hidden, alert shown, check, answer, window shown again: then the
    // fifth step ends the session.
    driver().enqueue({Step::type("passwordField", "quill\xC3\xA9"), Step::run([&] {
                          window.orderOut();
                          runAlertPanel(std::nullopt, "bad password", std::nullopt, std::nullopt, std::nullopt);
                          window.makeKeyAndOrderFront();
                      }),
                      // Steps may look at the screen while an alert waits for its answer.
                      Step::run([&] { hiddenDuringAlert = !window.isVisible(); }), Step::answerAlert(1),
                      Step::run([] { NSApp().stopModalWithCode(-1002); })});
    EXPECT_EQ(NSApp().runModalForWindow(window), -1002);
    EXPECT_TRUE(hiddenDuringAlert);

    EXPECT_EQ(password.stringValue(), "quill\xC3\xA9") << "the program reads what was typed";
    // Six dots for seven bytes: the last character, é, takes two bytes in UTF-8 and shows as one
    // dot.
    EXPECT_EQ(passwordView->displayedText(), "\u2022\u2022\u2022\u2022\u2022\u2022") << "the screen shows dots";
    // The dialog shown again gives its field the focus as Tab does, which
    // selects the whole text.
    EXPECT_EQ(passwordView->describeState(), "passwordField: '\u2022\u2022\u2022\u2022\u2022\u2022' (focus, selected)");
    // The first entry comes from the session itself, which shows a window that was not yet
    // visible. Typing and run steps leave no entry here, and the code -1002 is recorded as given.
    EXPECT_EQ(backend().events(),
              (std::vector<std::string>{"show jdbcPanel", "begin modal session on jdbcPanel", "hide jdbcPanel",
                                        "alert \"bad password\"", "show jdbcPanel",
                                        "end modal session on jdbcPanel with -1002"}));

    std::vector<std::string> states;
    for (const auto& v : backend().allViews()) states.push_back(v->describeState());
    EXPECT_EQ(states, (std::vector<std::string>{"jdbcPanel: window 'JDBC' (shown)", "usernameField: ''",
                                                "passwordField: '\u2022\u2022\u2022\u2022\u2022\u2022' (focus, selected)",
                                                "templatePopup: ", "deleteButton: [Delete] (disabled)",
                                                "newButton: [New]"}));
}

// One file loaded twice gives two windows whose controls share their names, so a lookup by name
// has to choose.
TEST_F(HeadlessTest, ViewNamedPrefersTheModalWindow) {
    NullOwner first, second;
    const std::string path = writeFile("panel.ui", kPanel);
    ASSERT_TRUE(loadInterfaceFile(path, first).status);
    ASSERT_TRUE(loadInterfaceFile(path, second).status);
    ASSERT_EQ(backend().windows().size(), 2u);
    HeadlessWindow* older = backend().windows()[0].get();
    HeadlessWindow* newer = backend().windows()[1].get();

    EXPECT_EQ(backend().viewNamed("newButton"), newer->controlNamed("newButton")) << "the latest loaded, outside a session";
    EXPECT_EQ(backend().viewNamed("nothing"), nullptr);
    // The checks run as a step because the modal window, and the preference for it, exist only
    // during the session.
    driver().enqueue({Step::run([&] {
                          EXPECT_EQ(backend().modalWindow(), older);
                          EXPECT_EQ(backend().viewNamed("newButton"), older->controlNamed("newButton"));
                      }),
                      Step::run([] { NSApp().stopModalWithCode(0); })});
    // Run on the older window on purpose: for the newer one both rules would give the same
    // control.
    NSApp().runModalForWindow(Window(View(backend().windows()[0])));
    EXPECT_EQ(backend().modalWindow(), nullptr);
}

// The pop-up is used on its own, without window or backend. Its selection is set to b at 1 and
// then follows the removals: removing b leaves a, c with c at 1; removing c leaves a at 0;
// removing a leaves -1.
TEST_F(HeadlessTest, PopUpSelectionFollowsRemovedItems) {
    HeadlessPopUpButton popup("p", "QComboBox");
    popup.addItemWithTitle("a");
    EXPECT_EQ(popup.indexOfSelectedItem(), 0) << "the first item of an empty pop-up is selected";
    popup.addItemWithTitle("b");
    popup.addItemWithTitle("c");
    popup.selectItemAtIndex(1);
    popup.removeItemAtIndex(1);
    EXPECT_EQ(popup.itemTitleAtIndex(popup.indexOfSelectedItem()), "c");
    popup.removeItemAtIndex(1);
    EXPECT_EQ(popup.indexOfSelectedItem(), 0) << "removing the last item selects the one before it";
    popup.removeItemAtIndex(0);
    EXPECT_EQ(popup.indexOfSelectedItem(), -1);
    popup.insertItemWithTitle("x", 5);
    EXPECT_EQ(popup.numberOfItems(), 0) << "an index past the end inserts nothing";
}

// The steps answer with relative names, and the panels join them to the directory passed to
// runModalForDirectory.
TEST_F(HeadlessTest, FilePanelsAnswerWithAbsolutePaths) {
    const std::string jar = writeFile("driver.jar", "x");
    OpenPanel& open = OpenPanel::openPanel();
    open.setAllowsMultipleSelection(false);
    open.setCanChooseDirectories(false);
    open.setCanChooseFiles(true);
    driver().enqueue(Step::answerOpenPanel(1, {"driver.jar"}));
    EXPECT_EQ(open.runModalForDirectory(m_dir.string(), std::nullopt, {"JAR"}), 1) << "types match in any case";
    EXPECT_EQ(open.filename(), jar);

    SavePanel& save = SavePanel::savePanel();
    save.setRequiredFileType("plist");
    // The folder joined with sub/../JDBCTemplates is reduced to JDBCTemplates in that folder, then
    // the required type adds .plist. This test makes no folder sub, and the path is reduced all
    // the same.
    driver().enqueue(Step::answerSavePanel(1, "sub/../JDBCTemplates"));
    EXPECT_EQ(save.runModalForDirectory(m_dir.string(), std::string("JDBCTemplates")), 1);
    EXPECT_EQ(save.filename(), (m_dir / "JDBCTemplates.plist").string());

    // Answer 1 with no path, and no name proposed to the panel either, leaves nothing to save to,
    // so the step is refused.
    driver().enqueue(Step::answerSavePanel(1));
    EXPECT_THROW(save.runModalForDirectory(m_dir.string(), std::nullopt), UserStepError) << "OK needs a name";
    // The refused panel is recorded as well, so the entry is made before the answer is judged.
    EXPECT_EQ(backend().events(), (std::vector<std::string>{"open panel", "save panel", "save panel"}));
}

// After the first statement the fixture's m_backend is stale, so its helpers that use the backend
// must not be called here. TearDown then calls setBackend(nullptr) a second time.
TEST_F(HeadlessTest, NothingStandsInForAToolkitNobodyInstalled) {
    setBackend(nullptr);
    EXPECT_FALSE(hasBackend());
    // Qualified, because the fixture's own backend() hides the function of the namespace.
    EXPECT_THROW(toolkit::backend(), std::logic_error);
    // An interface file is refused with a reason rather than loaded into
    // windows nobody can see.
    NullOwner owner;
    // The path does not exist, yet the message names the toolkit: that check comes before the file
    // is read.
    ns::InterfaceLoadReport report = ns::loadInterfaceFile("/nonexistent.ui", owner);
    EXPECT_FALSE(report.status);
    EXPECT_EQ(report.status.error.message, "no window toolkit is installed");
}

}  // namespace
}  // namespace ns::toolkit::headless
