/*
 * Checks one behaviour of the toolkit layer against each backend that the test parameter supplies.
 * A test usually loads an interface file into an owner that records what it is told, queues user
 * steps on the driver, and only then starts a modal session or panel, which plays those steps
 * while it blocks. The queue has to be filled first, because a session that waits with no step
 * left throws UserStepError. Afterwards the test compares the returned code, the owner's recorded
 * actions and the transcript of alerts and panels. The backend and the transcript are shared
 * through global accessors, so each test sets them up anew and takes them down.
 */
#include "platform/appkit/contract/toolkit_contract.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/appkit/interface.h"
#include "platform/appkit/panels.h"
#include "platform/appkit/view.h"
#include "platform/foundation/tests/temporary_folder.h"

namespace ns::toolkit::contract {

// A reference to this function makes a linker take this object file out of a static library, and
// with it the registrations TEST_P makes during static initialisation. The returned value carries
// no meaning.
int toolkitContractLinkAnchor() { return 0; }

std::string Harness::interfacePath() const { return TOOLKIT_CONTRACT_UI; }

// Builds a new harness and backend for each test. The raw pointer is taken before the move,
// because `made` is empty once setBackend has received it. If the factory yields no harness, the
// ASSERT leaves SetUp early and GoogleTest skips the test body, but still calls TearDown, which
// therefore has to cope with a null harness.
void ToolkitContract::SetUp() {
    m_harness = GetParam().make();
    ASSERT_TRUE(m_harness) << "the harness factory of " << GetParam().name << " made no harness";
    std::unique_ptr<Backend> made = m_harness->makeBackend();
    m_backend = made.get();
    setBackend(std::move(made));
    transcript().clear();
}

// Undoes SetUp in reverse: the backend is uninstalled first and the harness that made it is
// released last, so the harness is still there while its backend goes. m_backend does not own what
// it points to and is cleared so that it cannot dangle.
void ToolkitContract::TearDown() {
    transcript().clear();
    setBackend(nullptr);
    m_backend = nullptr;
    m_harness.reset();
}

namespace {

// The codes the owner passes to stopModalWithCode. The abort code is also what runModalForWindow
// answers for an absent window, so that result alone does not prove that a session ran.
constexpr int kConfirmCode = kModalContinueCode;
constexpr int kCancelCode = kModalAbortCode;

// The owner of contract.ui: references for every control but strayButton,
// and the actions of every control but strayButton's. It notes each action
// it performs as "sender -> action:".
class ContractOwner : public InterfaceOwner {
public:
    // Filled by the loader through setOutlet, keyed by the control's name in the interface file.
    // Names the owner refuses never get an entry here.
    std::map<std::string, View> outlets;
    // Grows in the order the actions arrive and is not cleared between sessions, so a test that
    // wants a clean record makes a new owner.
    std::vector<std::string> performed;
    // Read when confirm: is performed, not when the file is loaded. A test can therefore change it
    // at any time before the click, for example to tell an inner session's result (42) from the
    // outer one's.
    int confirmCode = kConfirmCode;

    // The return value tells the loader whether the owner has such an outlet. A name missing from
    // the list, such as strayButton, gives false, stores nothing and ends up in the load report's
    // unknownNames.
    bool setOutlet(std::string_view name, const View& view) override {
        static const char* const known[] = {"contractWindow", "versionLabel", "nameField",  "secretField", "readOnlyField",
                                            "choicePopup",    "disabledButton", "okButton", "cancelButton"};
        for (const char* k : known) {
            if (name == k) {
                outlets[std::string(name)] = view;
                return true;
            }
        }
        return false;
    }
    // The loader's report follows this answer: a connection whose action is accepted here is
    // listed under actions, any other under unknownActions. An action added to performAction has
    // to be added here as well, or the report will count it as unknown.
    bool respondsToAction(std::string_view action) const override {
        return action == "enterName:" || action == "choose:" || action == "press:" || action == "confirm:" ||
               action == "cancel:";
    }
    // The note is made before the session is told to stop, so the record is complete by the time
    // runModalForWindow returns. Only confirm: and cancel: end a session; enterName: and choose:
    // leave it running, and the next queued step is played.
    void performAction(std::string_view action, const View& sender) override {
        performed.push_back(sender.name() + " -> " + std::string(action));
        if (action == "confirm:") NSApp().stopModalWithCode(confirmCode);
        if (action == "cancel:") NSApp().stopModalWithCode(kCancelCode);
    }

    // Each call makes a new handle from the stored view, so handles need no upkeep when outlets
    // change. A name without an outlet, or with a control of another kind, gives an absent handle
    // that answers with empty values.
    Window window() const { return Window(at("contractWindow")); }
    TextField field(const char* name) const { return TextField(at(name)); }
    PopUpButton popup() const { return PopUpButton(at("choicePopup")); }
    Button button(const char* name) const { return Button(at(name)); }

private:
    // Looks up with find, because operator[] cannot be used on a const map and would add an empty
    // entry for a missing name.
    View at(const std::string& name) const {
        auto it = outlets.find(name);
        return it == outlets.end() ? View() : it->second;
    }
};

using Step = UserStep;

using ns::testing::TemporaryFolder;

}  // namespace

// ---------------------------------------------------------------------------
// Interface files

TEST_P(ToolkitContract, LoadingFillsOutletsAndConnectsActionsByName) {
    ContractOwner owner;
    InterfaceLoadReport report = loadInterfaceFile(harness().interfacePath(), owner);
    ASSERT_TRUE(report.status) << report.status.error.message;

    // The report's outlets and actions are copied and sorted before the comparison, so the order
    // in which a backend walks the controls is not part of the contract. What must match is the
    // exact set: a missing, extra or repeated name fails.
    std::vector<std::string> outlets = report.outlets;
    std::sort(outlets.begin(), outlets.end());
    EXPECT_EQ(outlets, (std::vector<std::string>{"cancelButton", "choicePopup", "contractWindow", "disabledButton",
                                                 "nameField", "okButton", "readOnlyField", "secretField",
                                                 "versionLabel"}));
    // strayButton appears in both unknown lists because its name and its action are judged
    // separately. Neither makes the load fail: report.status was already found true above.
    EXPECT_EQ(report.unknownNames, std::vector<std::string>{"strayButton"});
    EXPECT_EQ(report.unknownActions, std::vector<std::string>{"strayButton -> noSuchAction:"});
    std::vector<std::string> actions = report.actions;
    std::sort(actions.begin(), actions.end());
    EXPECT_EQ(actions, (std::vector<std::string>{"cancelButton -> cancel:", "choicePopup -> choose:",
                                                 "disabledButton -> press:", "nameField -> enterName:",
                                                 "okButton -> confirm:"}));
    EXPECT_TRUE(owner.performed.empty()) << "loading must send no action";
}

TEST_P(ToolkitContract, APopUpKeepsTheItemsAndTheSelectionOfItsInterfaceFile) {
    TemporaryFolder tmp{"toolkit-contract"};
    // currentIndex stands ahead of the items in this file. A loader that applied it on sight,
    // while the pop-up was still empty, would lose the selection, so it has to take effect once
    // all three items are there. The index counts from zero: 2 is Gamma.
    const std::string path = tmp.write("popup.ui", R"(<ui version="4.0"><widget class="QDialog" name="contractWindow">
        <layout class="QVBoxLayout"><item><widget class="QComboBox" name="choicePopup">
        <property name="currentIndex"><number>2</number></property>
        <item><property name="text"><string>Alpha</string></property></item>
        <item><property name="text"><string>Beta</string></property></item>
        <item><property name="text"><string>Gamma</string></property></item>
        </widget></item></layout></widget></ui>)");
    ContractOwner owner;
    ASSERT_TRUE(loadInterfaceFile(path, owner).status);
    PopUpButton popup = owner.popup();
    EXPECT_EQ(popup.itemTitles(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(popup.indexOfSelectedItem(), 2);
    EXPECT_EQ(popup.displayedTitle(), "Gamma");
    // The program goes on from there as with any pop-up.
    popup.insertItemWithTitle("First", 0);
    // Inserting at index 0 moves Gamma from index 2 to 3. A pop-up that kept the number 2 instead
    // of the item would now answer Beta.
    EXPECT_EQ(popup.titleOfSelectedItem(), "Gamma") << "the selection follows its item";
    popup.removeAllItems();
    EXPECT_EQ(popup.numberOfItems(), 0);
    EXPECT_EQ(popup.indexOfSelectedItem(), -1);
}

TEST_P(ToolkitContract, ControlsShowWhatTheFileGivesThem) {
    ContractOwner owner;
    ASSERT_TRUE(loadInterfaceFile(harness().interfacePath(), owner).status);

    EXPECT_EQ(owner.window().title(), "Contract");
    EXPECT_FALSE(owner.window().isVisible()) << "loading shows no window";
    EXPECT_EQ(owner.field("versionLabel").stringValue(), "1.0");
    EXPECT_EQ(owner.field("nameField").stringValue(), "initial");
    EXPECT_TRUE(owner.field("secretField").isSecure());
    EXPECT_FALSE(owner.field("nameField").isSecure());
    // Goes past the handle to the implementation object to ask whether the field is editable. The
    // pointer is null if the view is no text field, so the ASSERT has to come before it is used.
    auto readOnly = viewAs<TextFieldImpl>(owner.outlets["readOnlyField"]);
    ASSERT_TRUE(readOnly);
    EXPECT_FALSE(readOnly->isEditable());
    EXPECT_EQ(owner.popup().itemTitles(), (std::vector<std::string>{"Zero", "One", "Two"}));
    EXPECT_EQ(owner.popup().indexOfSelectedItem(), 0);
    EXPECT_EQ(owner.button("okButton").title(), "OK");
    EXPECT_TRUE(owner.button("okButton").isEnabled());
    EXPECT_FALSE(owner.button("disabledButton").isEnabled());
    // Each handle narrows to the kind of its control only.
    EXPECT_TRUE(Button(owner.outlets["nameField"]).isAbsent());
    EXPECT_TRUE(TextField(owner.outlets["choicePopup"]).isAbsent());
}

TEST_P(ToolkitContract, FieldsKeepLongTextsWhole) {
    // Longer than any limit a toolkit may keep by default (Qt's is 32,767).
    const std::string longText(40000, 'x');
    // In UTF-8 this is 40,000 bytes but only 20,000 characters, while longText has 40,000 of both.
    // Together they tell a limit counted in bytes from one counted in characters.
    const std::string longAccented = [] {
        std::string s;
        for (int i = 0; i < 20000; ++i) s += "\u00e9";
        return s;
    }();
    ContractOwner owner;
    ASSERT_TRUE(loadInterfaceFile(harness().interfacePath(), owner).status);
    owner.field("nameField").setStringValue(longText);
    owner.field("secretField").setStringValue(longAccented);
    // Compares inside EXPECT_TRUE, since a failing EXPECT_EQ would print both 40,000-byte texts.
    EXPECT_TRUE(owner.field("nameField").stringValue() == longText) << "set by the program";
    EXPECT_TRUE(owner.field("secretField").stringValue() == longAccented) << "set by the program";

    // The typed texts are swapped between the two fields, so the plain and the secure field each
    // meet both texts, and no check can pass on a value left over from the program's own change.
    driver().enqueue({Step::type("nameField", longAccented), Step::type("secretField", longText),
                      Step::run([&] {
                          EXPECT_TRUE(owner.field("nameField").stringValue() == longAccented) << "typed";
                          EXPECT_TRUE(owner.field("secretField").stringValue() == longText) << "typed";
                      }),
                      Step::click("cancelButton")});
    EXPECT_EQ(NSApp().runModalForWindow(owner.window()), kCancelCode);
}

TEST_P(ToolkitContract, TheProgressNoticeAnswersCancelOnceTheUserCancels) {
    ContractOwner owner;
    ASSERT_TRUE(loadInterfaceFile(harness().interfacePath(), owner).status);
    std::vector<ProgressReply> replies;
    // Runs as a step inside the session, so the driver is called again while one of its own steps
    // is still being played. It has to accept new steps and play queued ones from within this
    // callback.
    auto work = [&] {
        Backend& b = installedBackend();
        replies.push_back(b.showProgress("Working \u2014 0 s"));  // the user has not acted yet
        b.processEvents();
        // Queued only after the first notice has been shown. Had it been in the queue earlier, the
        // first showProgress would have played it and answered Cancel instead of Continue.
        driver().enqueue(Step::cancelProgress());
        // The queue now holds the stop and then the cancel, and both are played within this call.
        // The session is told to stop here but can only end after `work` has returned, which is
        // why the later calls still give their replies.
        replies.push_back(b.showProgress("Working \u2014 1 s"));  // the user cancels
        replies.push_back(b.showProgress("Working \u2014 2 s"));  // and stays cancelled
        // An empty text takes the notice down and answers Continue. It also ends the cancelled
        // state: without that, the next notice would answer Cancel although the user never
        // cancelled it.
        replies.push_back(b.showProgress(""));
        replies.push_back(b.showProgress("Working again \u2014 0 s"));  // a new notice starts afresh
        b.showProgress("");
    };
    // The stop is queued ahead of the cancel: the steps up to a cancel are
    // played while the notice shows.
    driver().enqueue({Step::run(work), Step::run([] { NSApp().stopModalWithCode(kCancelCode); })});
    EXPECT_EQ(NSApp().runModalForWindow(owner.window()), kCancelCode);
    using R = ProgressReply;
    EXPECT_EQ(replies, (std::vector<R>{R::Continue, R::Cancel, R::Cancel, R::Continue, R::Continue}));
    EXPECT_EQ(driver().pendingSteps(), 0u);
}

TEST_P(ToolkitContract, CancellingAProgressNoticeThatIsNotShowingIsRefused) {
    ContractOwner owner;
    ASSERT_TRUE(loadInterfaceFile(harness().interfacePath(), owner).status);
    driver().enqueue({Step::cancelProgress()});
    // An error raised while a step is played leaves through runModalForWindow. Checking the
    // wording matters: a driver that silently dropped the step would find its queue empty and
    // throw the same type with the message about no step being left.
    try {
        NSApp().runModalForWindow(owner.window());
        ADD_FAILURE() << "the step was taken";
    } catch (const UserStepError& e) {
        EXPECT_NE(std::string(e.what()).find("no progress notice is showing"), std::string::npos) << e.what();
    }
    driver().clear();
}

TEST_P(ToolkitContract, UnreadableFilesLoadNothing) {
    TemporaryFolder tmp{"toolkit-contract"};
    const std::string missing = tmp.path() + "/missing.ui";
    // The text is valid up to its end, where neither the widget nor the ui element is closed. The
    // parser therefore meets the error only after it has already seen a widget.
    const std::string broken = tmp.write("broken.ui", "<ui version=\"4.0\"><widget class=\"QDialog\" name=\"w\">");
    for (const std::string& path : {missing, broken}) {
        SCOPED_TRACE(path);
        ContractOwner owner;
        InterfaceLoadReport report = loadInterfaceFile(path, owner);
        EXPECT_FALSE(report.status);
        EXPECT_FALSE(report.status.error.message.empty());
        EXPECT_TRUE(owner.outlets.empty());
    }
}

// ---------------------------------------------------------------------------
// Program changes and user steps

TEST_P(ToolkitContract, ProgramChangesSendNoAction) {
    ContractOwner owner;
    ASSERT_TRUE(loadInterfaceFile(harness().interfacePath(), owner).status);

    // Called twice, and the second call starts from what the first one left: the pop-up then holds
    // A and B, so selecting index 2 or the title One finds nothing. Such calls must be harmless
    // and send no action either.
    auto changeEverything = [&] {
        TextField name = owner.field("nameField");
        name.setStringValue("changed");
        name.selectText();
        name.setEnabled(false);
        name.setEnabled(true);
        PopUpButton popup = owner.popup();
        popup.selectItemAtIndex(2);
        popup.selectItemWithTitle("One");
        popup.insertItemWithTitle("First", 0);
        popup.addItemWithTitle("Last");
        popup.removeItemAtIndex(1);
        popup.synchronizeTitleAndSelectedItem();
        popup.removeAllItems();
        popup.addItemsWithTitles({"A", "B"});
        popup.selectItemAtIndex(1);
        Button ok = owner.button("okButton");
        ok.setEnabled(false);
        ok.setEnabled(true);
        // Lets the toolkit deliver whatever it has queued. Without this, an action sent late would
        // arrive after `performed` had been checked and go unnoticed.
        processPendingEvents();
    };

    changeEverything();
    EXPECT_TRUE(owner.performed.empty()) << "outside a session";

    // Some toolkits only deliver signals while a window is up: repeat the
    // changes inside a modal session.
    driver().enqueue({Step::run(changeEverything), Step::run([] { NSApp().stopModalWithCode(7); })});
    EXPECT_EQ(NSApp().runModalForWindow(owner.window()), 7);
    EXPECT_TRUE(owner.performed.empty()) << "inside a session";
}

TEST_P(ToolkitContract, UserStepsSendExactlyTheirAction) {
    struct Case {
        const char* name;
        UserStep step;
        std::vector<std::string> actions;
    };
    // Index 0 is already selected when the file is loaded, so the second case shows that choosing
    // an item sends the action even if the selection stays the same. Typing has an empty list,
    // because only Enter sends a text field's action.
    const Case cases[] = {
        {"choosing an item", Step::chooseItem("choicePopup", 2), {"choicePopup -> choose:"}},
        {"choosing the selected item again", Step::chooseItem("choicePopup", 0), {"choicePopup -> choose:"}},
        {"choosing by title", Step::chooseItemTitled("choicePopup", "One"), {"choicePopup -> choose:"}},
        {"typing", Step::type("nameField", "typed"), {}},
        {"entering", Step::enter("nameField"), {"nameField -> enterName:"}},
        {"clicking", Step::click("okButton"), {"okButton -> confirm:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContractOwner owner;
        owner.confirmCode = 3;  // confirm: ends the session early; nothing else must
        ASSERT_TRUE(loadInterfaceFile(harness().interfacePath(), owner).status);
        driver().clear();
        driver().enqueue(c.step);
        // Ends the session with 9 for the steps that do not end it themselves. The click on
        // okButton stops it with 3 first, and this step then stays unplayed in the queue.
        driver().enqueue(Step::run([] { NSApp().stopModalWithCode(9); }));
        int code = NSApp().runModalForWindow(owner.window());
        // Handles events still waiting after the session, so that an action delivered late or sent
        // twice shows up in the comparison below.
        processPendingEvents();
        EXPECT_EQ(owner.performed, c.actions);
        EXPECT_EQ(code, c.step.kind == UserStep::Kind::Click ? 3 : 9);
    }
}

TEST_P(ToolkitContract, UserStepsChangeWhatTheUserSees) {
    ContractOwner owner;
    ASSERT_TRUE(loadInterfaceFile(harness().interfacePath(), owner).status);
    // The checks are a step of their own because runModalForWindow blocks until the session ends.
    // Placed before the click, they see the window while it is up and holds the result of the
    // first two steps.
    driver().enqueue({Step::chooseItemTitled("choicePopup", "Two"), Step::type("nameField", "typed"),
                      Step::run([&] {
                          EXPECT_EQ(owner.popup().indexOfSelectedItem(), 2);
                          EXPECT_EQ(owner.popup().titleOfSelectedItem(), "Two");
                          EXPECT_EQ(owner.popup().displayedTitle(), "Two");
                          EXPECT_EQ(owner.field("nameField").stringValue(), "typed");
                          EXPECT_TRUE(owner.field("nameField").hasKeyboardFocus());
                          // Typing replaces the whole text and leaves nothing selected, unlike
                          // selectText, which leaves all of it selected.
                          EXPECT_EQ(owner.field("nameField").selectedText(), "");
                          EXPECT_TRUE(owner.window().isVisible());
                      }),
                      Step::click("cancelButton")});
    EXPECT_EQ(NSApp().runModalForWindow(owner.window()), kCancelCode);
    EXPECT_EQ(owner.performed, (std::vector<std::string>{"choicePopup -> choose:", "cancelButton -> cancel:"}));
    EXPECT_EQ(driver().pendingSteps(), 0u);
}

// Every toolkit refuses these steps in the same words: a script refused on
// one is refused on the other as the same fault.
TEST_P(ToolkitContract, StepsAUserCannotTakeAreRefused) {
    // One refused script for each case, with the full text of the error it must raise.
    // disableNameField turns nameField off after loading, since the interface file gives it as
    // enabled.
    struct Case {
        const char* name;
        std::vector<UserStep> steps;
        std::string message;
        bool disableNameField = false;
    };
    const Case cases[] = {
        {"a disabled button", {Step::click("disabledButton")}, "'disabledButton' is disabled"},
        {"a control that does not exist", {Step::click("fooButton")},
         "no control named 'fooButton' in the window 'contractWindow'"},
        {"a disabled field", {Step::type("nameField", "x")}, "'nameField' is disabled", true},
        {"entering a disabled field", {Step::enter("nameField")}, "'nameField' is disabled", true},
        {"a read-only field", {Step::type("readOnlyField", "x")}, "'readOnlyField' is not editable"},
        {"typing into a label", {Step::type("versionLabel", "x")}, "'versionLabel' is not editable"},
        {"an item out of range", {Step::chooseItem("choicePopup", 7)}, "'choicePopup' has no item 7 (it has 3)"},
        {"an item title that does not exist", {Step::chooseItemTitled("choicePopup", "Seven")},
         "'choicePopup' has no item titled 'Seven'"},
        {"an item title in another case", {Step::chooseItemTitled("choicePopup", "zero")},
         "'choicePopup' has no item titled 'zero'"},
        {"choosing from a button", {Step::chooseItem("okButton", 0)}, "'okButton' is not a pop-up button"},
        {"clicking a text field", {Step::click("nameField")}, "'nameField' is not a button"},
        {"typing into a button", {Step::type("okButton", "x")}, "'okButton' is not a text field"},
        {"answering an alert that is not showing", {Step::answerAlert(1)},
         "no alert is showing but the next step is 'answer alert with 1'"},
        {"answering a panel that is not showing", {Step::answerOpenPanel(0)},
         "no file panel is showing but the next step is 'answer open panel with 0'"},
        {"no step left", {}, "the program waits for the user but no step is left (a modal session runs on 'contractWindow')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContractOwner owner;
        ASSERT_TRUE(loadInterfaceFile(harness().interfacePath(), owner).status);
        if (c.disableNameField) owner.field("nameField").setEnabled(false);
        driver().clear();
        // For the last case the vector is empty and nothing is queued, so the session fails as
        // soon as it waits for the user.
        driver().enqueue(c.steps);
        try {
            NSApp().runModalForWindow(owner.window());
            ADD_FAILURE() << "the step was taken";
        } catch (const UserStepError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The error unwinds through the running session, and the depth has to be lowered on that
        // path as well. Otherwise each failed case would leave one level behind for the next.
        EXPECT_EQ(installedBackend().modalDepth(), 0) << "the failed session must be over";
        EXPECT_TRUE(owner.performed.empty());
    }
}

TEST_P(ToolkitContract, SelectTextFocusesWithTheWholeTextSelected) {
    ContractOwner owner;
    ASSERT_TRUE(loadInterfaceFile(harness().interfacePath(), owner).status);
    TextField name = owner.field("nameField");
    TextField secret = owner.field("secretField");
    // The fields change while the window is up, as focus belongs to a window on screen. The blanks
    // around the first text must survive both setting and selecting; nothing may trim them.
    driver().enqueue({Step::run([&] {
                          name.setStringValue("  spaced text ");
                          name.selectText();
                          EXPECT_TRUE(name.hasKeyboardFocus());
                          EXPECT_EQ(name.selectedText(), "  spaced text ");

                          secret.setStringValue("");
                          secret.selectText();
                          EXPECT_TRUE(secret.hasKeyboardFocus()) << "an empty field takes the focus too";
                          EXPECT_FALSE(name.hasKeyboardFocus()) << "one field of a window has the focus";
                          EXPECT_EQ(secret.selectedText(), "");
                      }),
                      Step::type("nameField", "replaced"), Step::run([&] {
                          // The focus was in secretField before the step. Typing names its field,
                          // moves the focus there by itself and needs no selectText or click
                          // first.
                          EXPECT_EQ(name.stringValue(), "replaced");
                          EXPECT_TRUE(name.hasKeyboardFocus());
                          EXPECT_FALSE(secret.hasKeyboardFocus());
                      }),
                      Step::run([] { NSApp().stopModalWithCode(0); })});
    EXPECT_EQ(NSApp().runModalForWindow(owner.window()), 0);
    EXPECT_TRUE(owner.performed.empty());
}

TEST_P(ToolkitContract, PopUpItemsFollowTheProgram) {
    ContractOwner owner;
    ASSERT_TRUE(loadInterfaceFile(harness().interfacePath(), owner).status);
    PopUpButton popup = owner.popup();

    popup.removeAllItems();
    EXPECT_EQ(popup.numberOfItems(), 0);
    EXPECT_EQ(popup.indexOfSelectedItem(), -1);
    EXPECT_EQ(popup.titleOfSelectedItem(), "");

    popup.addItemsWithTitles({"Oracle", "Sybase", "Oracle"});
    EXPECT_EQ(popup.itemTitles(), (std::vector<std::string>{"Oracle", "Sybase", "Oracle"})) << "duplicates are kept";
    // The list becomes Pick Template, Oracle, Sybase, Oracle, which puts Sybase at index 2 in the
    // checks that follow.
    popup.insertItemWithTitle("Pick Template", 0);
    popup.selectItemAtIndex(0);
    popup.synchronizeTitleAndSelectedItem();
    EXPECT_EQ(popup.itemTitleAtIndex(0), "Pick Template");
    EXPECT_EQ(popup.title(), "Pick Template");
    EXPECT_EQ(popup.displayedTitle(), "Pick Template");

    popup.selectItemWithTitle("Sybase");
    EXPECT_EQ(popup.indexOfSelectedItem(), 2);
    popup.selectItemWithTitle("Informix");
    EXPECT_EQ(popup.indexOfSelectedItem(), 2) << "an unknown title changes nothing";
    popup.selectItemAtIndex(9);
    EXPECT_EQ(popup.indexOfSelectedItem(), 2) << "an index out of range is ignored";
    popup.synchronizeTitleAndSelectedItem();
    EXPECT_EQ(popup.displayedTitle(), "Sybase");

    // Takes out the first Oracle, which stands before the selected item. Sybase moves from index 2
    // to 1 and has to remain the selection; keeping the number 2 would select the second Oracle.
    popup.removeItemAtIndex(1);
    EXPECT_EQ(popup.itemTitles(), (std::vector<std::string>{"Pick Template", "Sybase", "Oracle"}));
    EXPECT_EQ(popup.titleOfSelectedItem(), "Sybase") << "the selected item stays selected";
    // An index of -1 clears the selection, whereas 9 above was ignored. A range check must not
    // treat the two alike.
    popup.selectItemAtIndex(-1);
    EXPECT_EQ(popup.indexOfSelectedItem(), -1);
}

// ---------------------------------------------------------------------------
// Modal sessions

TEST_P(ToolkitContract, NestedSessionsEndInnermostFirstWithItsCode) {
    // Both owners load the same file, so every control name exists in two windows. Which one a
    // step reaches depends solely on the innermost running session.
    ContractOwner outer, inner;
    inner.confirmCode = 42;
    ASSERT_TRUE(loadInterfaceFile(harness().interfacePath(), outer).status);
    ASSERT_TRUE(loadInterfaceFile(harness().interfacePath(), inner).status);

    int innerCode = 0;
    // One flat queue serves both sessions. The first step blocks in the inner runModalForWindow,
    // which plays the next three: the depth check, the typing and the click that ends it with 42.
    // Only then does the first step finish, and the outer session takes the last two.
    driver().enqueue({
        Step::run([&] {
            EXPECT_EQ(installedBackend().modalDepth(), 1);
            innerCode = NSApp().runModalForWindow(inner.window());
            EXPECT_EQ(installedBackend().modalDepth(), 1) << "the outer session goes on";
        }),
        // Played in the inner session: its controls, not the outer ones.
        Step::run([&] { EXPECT_EQ(installedBackend().modalDepth(), 2); }),
        Step::type("nameField", "inner"),
        Step::click("okButton"),
        // Back in the outer session.
        Step::type("nameField", "outer"),
        Step::click("okButton"),
    });
    EXPECT_EQ(NSApp().runModalForWindow(outer.window()), kConfirmCode);
    EXPECT_EQ(innerCode, 42);
    EXPECT_EQ(inner.field("nameField").stringValue(), "inner");
    EXPECT_EQ(outer.field("nameField").stringValue(), "outer");
    EXPECT_EQ(inner.performed, std::vector<std::string>{"okButton -> confirm:"});
    EXPECT_EQ(outer.performed, std::vector<std::string>{"okButton -> confirm:"});
    EXPECT_EQ(installedBackend().modalDepth(), 0);
}

TEST_P(ToolkitContract, SessionsNeedAWindowAndAStopInsideThem) {
    // An absent window runs no session and plays no step.
    driver().enqueue(Step::click("okButton"));
    EXPECT_EQ(NSApp().runModalForWindow(Window()), kModalAbortCode);
    // The click is still queued because no session took it. It has to be cleared, or the next
    // session would play it first and end with the confirm code.
    EXPECT_EQ(driver().pendingSteps(), 1u);
    driver().clear();

    // A stop with no session running is forgotten, not kept for the next one.
    NSApp().stopModalWithCode(5);
    ContractOwner owner;
    ASSERT_TRUE(loadInterfaceFile(harness().interfacePath(), owner).status);
    driver().enqueue(Step::click("cancelButton"));
    EXPECT_EQ(NSApp().runModalForWindow(owner.window()), kCancelCode);
    EXPECT_TRUE(owner.window().isVisible()) << "ending a session does not hide its window";
    owner.window().orderOut();
    EXPECT_FALSE(owner.window().isVisible());
}

// ---------------------------------------------------------------------------
// Alerts

TEST_P(ToolkitContract, AlertsShowTheirTextsAndAnswerWithTheButton) {
    using O = std::optional<std::string>;
    // The answer is the number of the button pressed: 1 for the default, 0 for the alternate and
    // -1 for the other button. An empty optional in the request stands for a text the caller did
    // not give.
    struct Case {
        const char* name;
        AlertRequest request;
        int answer;
    };
    const Case cases[] = {
        {"no title and no buttons still has a default button", {O(), "reason 100%", O(), O(), O()}, 1},
        {"the default button", {O("Confirm"), "Sure?", O("Yes"), O("No"), O()}, 1},
        {"the alternate button", {O("Confirm"), "Sure?", O("Yes"), O("No"), O()}, 0},
        {"the other button", {O("ERROR"), "Error writing file x", O("OK"), O(), O("Other")}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transcript().clear();
        driver().clear();
        driver().enqueue(Step::answerAlert(c.answer));
        const AlertRequest& r = c.request;
        EXPECT_EQ(runAlertPanel(r.title, r.message, r.defaultButton, r.alternateButton, r.otherButton), c.answer);
        ASSERT_EQ(transcript().alerts.size(), 1u);
        // Compares the whole request, so a title or button text that was left out must be recorded
        // as absent and not as some default wording the toolkit displays.
        EXPECT_EQ(transcript().alerts[0], r);
    }

    // The alert shows the arguments' texts as they stand.
    transcript().clear();
    driver().enqueue(Step::answerAlert(1));
    // The format is just "%@", and the percent signs are in its argument. Formatting must happen
    // once: a second pass would read the argument's own %@ and %d as conversions that have no
    // values.
    EXPECT_EQ(NSRunAlertPanel(std::nullopt, "%@", std::nullopt, std::nullopt, std::nullopt, "50% of %@ and %d"), 1);
    ASSERT_EQ(transcript().alerts.size(), 1u);
    EXPECT_EQ(transcript().alerts[0].message, "50% of %@ and %d");
}

TEST_P(ToolkitContract, AlertsRefuseAnswersTheyDoNotOffer) {
    struct Case {
        const char* name;
        // Only the alternate button varies. The default is always Yes and the other button is
        // always absent, so -1 is refused throughout, while 0 is refused only where this is empty.
        std::optional<std::string> alternate;
        std::vector<UserStep> steps;
        std::string message;
    };
    const std::string showing = "an alert is showing: \"message\"";
    const Case cases[] = {
        {"no alternate button", std::nullopt, {Step::answerAlert(0)}, "the alert has no alternate button"},
        {"no other button", std::string("No"), {Step::answerAlert(-1)}, "the alert has no other button"},
        {"a result no button has", std::string("No"), {Step::answerAlert(5)}, "no button of the alert answers 5"},
        {"a control step", std::string("No"), {Step::click("okButton")},
         showing + " but the next step is 'click okButton'"},
        {"a file panel answer", std::string("No"), {Step::answerOpenPanel(1, {"/tmp"})},
         showing + " but the next step is 'answer open panel with 1 (/tmp)'"},
        {"no step left", std::string("No"), {}, "the program waits for the user but no step is left (" + showing + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver().clear();
        driver().enqueue(c.steps);
        try {
            runAlertPanel(std::nullopt, "message", std::string("Yes"), c.alternate, std::nullopt);
            ADD_FAILURE() << "the answer was taken";
        } catch (const UserStepError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// ---------------------------------------------------------------------------
// Open and save panels

TEST_P(ToolkitContract, OpenPanelKeepsItsSettingsBetweenRuns) {
    TemporaryFolder tmp{"toolkit-contract"};
    const std::string jar = tmp.write("driver.jar", "x");
    const std::string classes = tmp.mkdir("classes");
    // openPanel() hands out one shared panel. The second run below asks for it again, and its
    // result is then read through this reference.
    OpenPanel& panel = OpenPanel::openPanel();
    panel.setAllowsMultipleSelection(false);
    panel.setCanChooseDirectories(true);
    panel.setCanChooseFiles(true);

    // Three answers for three runs: each run takes one from the front of the queue, so their order
    // must match the calls below.
    driver().enqueue({Step::answerOpenPanel(NSOKButton, {jar}), Step::answerOpenPanel(NSOKButton, {classes}),
                      Step::answerOpenPanel(NSCancelButton)});
    EXPECT_EQ(panel.runModalForDirectory(tmp.path(), std::nullopt, {"zip", "jar"}), NSOKButton);
    EXPECT_EQ(panel.filename(), jar);
    // The answer is a directory, and it is accepted although the types are zip and jar. The type
    // list limits files; directories depend on setCanChooseDirectories.
    EXPECT_EQ(OpenPanel::openPanel().runModalForDirectory(tmp.path(), std::nullopt, {"zip", "jar"}), NSOKButton);
    EXPECT_EQ(panel.filenames(), std::vector<std::string>{classes});
    EXPECT_EQ(panel.runModalForDirectory(std::nullopt, std::string("JDBCTemplates.plist"), {"plist"}), NSCancelButton);
    EXPECT_EQ(panel.filename(), "") << "a cancelled run chose nothing";

    ASSERT_EQ(transcript().panels.size(), 3u);
    for (const FilePanelRequest& r : transcript().panels) {
        EXPECT_EQ(r.type, FilePanelRequest::Type::Open);
        EXPECT_FALSE(r.allowsMultipleSelection);
        EXPECT_TRUE(r.canChooseDirectories);
        EXPECT_TRUE(r.canChooseFiles);
    }
    EXPECT_EQ(transcript().panels[0].directory, tmp.path());
    EXPECT_EQ(transcript().panels[0].types, (std::vector<std::string>{"zip", "jar"}));
    // No directory was given for the third run, and the request says so. The directory of the
    // earlier runs is not carried over, unlike the three settings.
    EXPECT_EQ(transcript().panels[2].directory, std::nullopt);
    EXPECT_EQ(transcript().panels[2].file, "JDBCTemplates.plist");
}

TEST_P(ToolkitContract, OpenPanelRefusesWhatItDoesNotOffer) {
    TemporaryFolder tmp{"toolkit-contract"};
    const std::string text = tmp.write("notes.txt", "x");
    const std::string jar = tmp.write("a.jar", "x");
    const std::string dir = tmp.mkdir("classes");
    // The panel is shared and keeps its settings between runs, so all three are set here and the
    // test does not depend on what ran before it.
    OpenPanel& panel = OpenPanel::openPanel();
    panel.setAllowsMultipleSelection(false);
    panel.setCanChooseDirectories(false);
    panel.setCanChooseFiles(true);

    struct Case {
        const char* name;
        UserStep step;
        std::string message;
    };
    // Each answer breaks a single rule, so the message shows which check refused it. The two paths
    // are the same valid jar: the count alone is wrong, and a repeated path still counts as two.
    const Case cases[] = {
        {"a file of another type", Step::answerOpenPanel(NSOKButton, {text}),
         "the open panel offers only zip, jar files, not '" + text + "'"},
        {"a directory", Step::answerOpenPanel(NSOKButton, {dir}),
         "the open panel cannot choose directories, but '" + dir + "' is one"},
        {"two files with single selection", Step::answerOpenPanel(NSOKButton, {jar, jar}),
         "the open panel allows one choice but the step chooses 2 paths"},
        {"OK without a path", Step::answerOpenPanel(NSOKButton), "answering the open panel with OK needs a path"},
        {"a save panel answer", Step::answerSavePanel(NSOKButton, jar),
         "an open panel is showing but the next step is 'answer save panel with 1 (" + jar + ")'"},
        {"a file that does not exist", Step::answerOpenPanel(NSOKButton, {tmp.path() + "/missing.jar"}),
         "there is nothing at '" + tmp.path() + "/missing.jar' to open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver().clear();
        driver().enqueue(c.step);
        try {
            panel.runModalForDirectory(tmp.path(), std::nullopt, {"zip", "jar"});
            ADD_FAILURE() << "the answer was taken";
        } catch (const UserStepError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// A save panel takes one name; a step that names none or two is refused
// before anything is typed.
TEST_P(ToolkitContract, SavePanelRefusesAnswersWithoutOneName) {
    TemporaryFolder tmp{"toolkit-contract"};
    struct Case {
        const char* name;
        UserStep step;
        std::string message;
    };
    // The factory takes a single path, so the second one is added to the finished step by hand.
    UserStep two = Step::answerSavePanel(NSOKButton, tmp.path() + "/a.plist");
    two.paths.push_back(tmp.path() + "/b.plist");
    const Case cases[] = {
        {"OK without a path", Step::answerSavePanel(NSOKButton), "answering the save panel with OK needs a path"},
        {"two paths", two, "the save panel takes one path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver().clear();
        driver().enqueue(c.step);
        try {
            SavePanel::savePanel().runModalForDirectory(tmp.path(), std::string("JDBCTemplates"));
            ADD_FAILURE() << "the answer was taken";
        } catch (const UserStepError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// A panel lists only what is there: both toolkits refuse a missing path, in
// the same words, whether it is named whole or from the panel's directory.
TEST_P(ToolkitContract, OpenPanelOffersOnlyWhatExists) {
    TemporaryFolder tmp{"toolkit-contract"};
    OpenPanel& panel = OpenPanel::openPanel();
    panel.setAllowsMultipleSelection(false);
    panel.setCanChooseDirectories(false);
    panel.setCanChooseFiles(true);
    // Both answers must come out as missing.jar in the temporary folder. The first passes through
    // "gone", which does not exist, so the ".." has to be resolved in the text of the path and not
    // by following folders on disk. The second is joined to the directory the panel was opened in.
    for (const std::string& answer : {tmp.path() + "/gone/../missing.jar", std::string("missing.jar")}) {
        SCOPED_TRACE(answer);
        driver().clear();
        driver().enqueue(Step::answerOpenPanel(NSOKButton, {answer}));
        try {
            panel.runModalForDirectory(tmp.path(), std::nullopt, {"jar"});
            ADD_FAILURE() << "a missing file was taken";
        } catch (const UserStepError& e) {
            EXPECT_EQ(std::string(e.what()), "there is nothing at '" + tmp.path() + "/missing.jar' to open");
        }
    }
}

TEST_P(ToolkitContract, SavePanelGivesTheNameTheRequiredType) {
    TemporaryFolder tmp{"toolkit-contract"};
    SavePanel& panel = SavePanel::savePanel();
    panel.setRequiredFileType("plist");
    struct Case {
        const char* chosen;
        const char* filename;
    };
    // The type is appended unless the name already ends with it. It does not replace another
    // extension: templates.txt becomes templates.txt.plist.
    const Case cases[] = {
        {"JDBCTemplates", "JDBCTemplates.plist"},
        {"JDBCTemplates.plist", "JDBCTemplates.plist"},
        {"templates.txt", "templates.txt.plist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        driver().enqueue(Step::answerSavePanel(NSOKButton, tmp.path() + "/" + c.chosen));
        EXPECT_EQ(SavePanel::savePanel().runModalForDirectory(tmp.path(), std::string("JDBCTemplates")), NSOKButton);
        EXPECT_EQ(panel.filename(), tmp.path() + "/" + c.filename);
    }
    driver().enqueue(Step::answerSavePanel(NSCancelButton));
    EXPECT_EQ(panel.runModalForDirectory(std::nullopt, std::string("JDBCTemplates")), NSCancelButton);
    // Cancelling also clears the name chosen by the previous run, so a caller that ignores the
    // result code cannot pick up an old path.
    EXPECT_EQ(panel.filename(), "");

    // Three runs from the table and the cancelled one: a panel is recorded however it was
    // answered.
    ASSERT_EQ(transcript().panels.size(), 4u);
    for (const FilePanelRequest& r : transcript().panels) {
        EXPECT_EQ(r.type, FilePanelRequest::Type::Save);
        EXPECT_EQ(r.requiredFileType, "plist") << "the setting stays between runs";
        // This is the name the caller proposed, not the one the user chose, so it is the same for
        // all four runs.
        EXPECT_EQ(r.file, "JDBCTemplates");
    }
}

// ---------------------------------------------------------------------------
// Absent handles

TEST_P(ToolkitContract, AbsentHandlesAnswerWithNothing) {
    // A default-constructed handle refers to no control. Changes made through it are dropped and
    // questions get an empty or zero answer, much as a message to nil does in Objective-C, so
    // callers need not test a handle before using it.
    TextField field;
    field.setStringValue("x");
    field.setObjectValue(Value("x"));
    field.selectText();
    field.setEnabled(true);
    EXPECT_EQ(field.stringValue(), "");
    EXPECT_FALSE(field.hasKeyboardFocus());
    EXPECT_FALSE(field.isEnabled());

    PopUpButton popup;
    popup.addItemsWithTitles({"a"});
    popup.insertItemWithTitle("b", 0);
    popup.selectItemWithTitle("a");
    popup.removeItemAtIndex(0);
    popup.removeAllItems();
    popup.synchronizeTitleAndSelectedItem();
    // The answer is 0 and not the -1 of a real pop-up without a selection. Code that looks for -1
    // will not recognise an absent pop-up; numberOfItems does not tell it from an emptied one
    // either.
    EXPECT_EQ(popup.indexOfSelectedItem(), 0);
    EXPECT_EQ(popup.numberOfItems(), 0);
    EXPECT_EQ(popup.title(), "");

    Window window;
    window.makeKeyAndOrderFront();
    window.orderOut();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(Button().title(), "");
    // Using absent handles must not raise an alert or a panel. The sum can be compared with zero
    // because SetUp cleared the transcript.
    EXPECT_EQ(transcript().alerts.size() + transcript().panels.size(), 0u);
}

}  // namespace ns::toolkit::contract
