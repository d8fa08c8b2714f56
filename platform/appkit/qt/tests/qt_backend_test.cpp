// What the Qt backend does beyond the toolkit contract: exceptions that leave
// nested waits, a person (not the driver) ending a session, alerts as Qt
// shows them, and the progress notice.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <map>
#include <stdexcept>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/appkit/interface.h"
#include "platform/appkit/panels.h"
#include "platform/foundation/tests/temporary_folder.h"
#include "qt_test_support.h"

namespace qttest {
namespace {

using ns::toolkit::UserStep;
using ns::toolkit::UserStepError;

// Plays a user against real Qt widgets and checks what the toolkit's calls return and what the
// widgets hold meanwhile. The fixture installs a fresh backend and loads contract.ui for an Owner,
// which collects the outlets and passes the confirm action to the running test. A modal call
// blocks, so the user's part is prepared first, as steps queued on the driver or as a timer.
// Checks on an open dialog therefore sit in a step queued before the one that closes it.
const std::string kContractUi = std::string(SIGNBOX_SOURCE_DIR) + "/platform/appkit/contract/contract.ui";

// Answers every action of contract.ui; "confirm:" runs `onConfirm`.
class Owner : public ns::InterfaceOwner {
public:
    std::map<std::string, ns::View> outlets;
    // Read when the action arrives, not when the file is loaded, so a test sets it after SetUp and
    // may change it for each case.
    std::function<void()> onConfirm;
    bool setOutlet(std::string_view name, const ns::View& view) override {
        outlets[std::string(name)] = view;
        return true;
    }
    bool respondsToAction(std::string_view) const override { return true; }
    // An empty onConfirm is skipped, because calling an empty std::function throws. What onConfirm
    // itself throws passes on to the caller, which the exception test depends on.
    void performAction(std::string_view action, const ns::View&) override {
        if (action == "confirm:" && onConfirm) onConfirm();
    }
    ns::Window window() { return ns::Window(outlets["contractWindow"]); }
};

class QtBackendTest : public ::testing::Test {
protected:
    // The raw pointer is taken before the move empties made. The backend must be installed before
    // the load, since loadInterfaceFile is given none and uses the installed one.
    void SetUp() override {
        auto made = makeBackend();
        m_backend = made.get();
        ns::toolkit::setBackend(std::move(made));
        ASSERT_TRUE(ns::loadInterfaceFile(kContractUi, owner).status);
    }
    void TearDown() override { ns::toolkit::setBackend(nullptr); }
    ns::toolkit::UserDriver& driver() { return *ns::toolkit::qtDriverOf(*m_backend); }
    ns::toolkit::Backend& backend() { return *m_backend; }

    Owner owner;

private:
    // Not owned: setBackend took the backend, and the pointer is stale once TearDown has run.
    ns::toolkit::Backend* m_backend = nullptr;
};

// The click on okButton runs the action inside the session's wait. In the alert cases the error
// arises one wait deeper, so it has to leave the alert, the action and the session before
// EXPECT_THROW sees it.
TEST_F(QtBackendTest, ExceptionsOfActionsLeaveEveryNestedWait) {
    struct Case {
        const char* name;
        std::function<void()> confirm;  // the action, run in the session
        std::vector<UserStep> later;    // steps after the click
        bool userStepError;
    };
    // In the second case the alert is up when the second click on okButton is due, a step it does
    // not accept; in the third the click has emptied the queue by the time the alert waits.
    const Case cases[] = {
        {"an action that throws", [] { throw std::runtime_error("broken action"); }, {}, false},
        {"a step refused in an alert the action opened",
         [] { ns::runAlertPanel(std::nullopt, "inner", std::nullopt, std::nullopt, std::nullopt); },
         {UserStep::click("okButton")},
         true},
        {"no step left in an alert the action opened",
         [] { ns::runAlertPanel(std::nullopt, "inner", std::nullopt, std::nullopt, std::nullopt); },
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.onConfirm = c.confirm;
        driver().clear();
        driver().enqueue(UserStep::click("okButton"));
        driver().enqueue(c.later);
        if (c.userStepError)
            EXPECT_THROW(ns::NSApp().runModalForWindow(owner.window()), UserStepError);
        else
            EXPECT_THROW(ns::NSApp().runModalForWindow(owner.window()), std::runtime_error);
        // Zero means that the session, and the alert if there was one, has ended, so the next case
        // starts from no wait.
        EXPECT_EQ(backend().modalDepth(), 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no dialog stays up";
    }
}

// The step after an alert or a file panel closes finds the window as a
// person does once it is active again: with the keyboard, and the focus back
// in the field that had it.
TEST_F(QtBackendTest, TheStepAfterADialogFindsTheWindowActiveWithItsFocus) {
    struct Case {
        const char* name;
        std::function<void()> confirm;
        UserStep answer;
    };
    const Case cases[] = {
        {"an alert", [] { ns::runAlertPanel(std::nullopt, "note", std::nullopt, std::nullopt, std::nullopt); },
         UserStep::answerAlert(1)},
        {"an open panel", [] { ns::OpenPanel::openPanel().runModalForDirectory(std::nullopt, std::nullopt, {}); },
         UserStep::answerOpenPanel(0)},
    };
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("contractWindow")) window = w;
    ASSERT_TRUE(window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.onConfirm = c.confirm;
        bool active = false;
        QString focus;
        driver().clear();
        // Typing puts the focus in nameField, the click opens the dialog from the action, and the
        // answer closes it. The last step looks while the session still runs, then ends it; the
        // locals it writes to live until runModalForWindow returns.
        driver().enqueue({UserStep::type("nameField", "typed"), UserStep::click("okButton"), c.answer,
                          UserStep::run([&] {
                              active = window->isActiveWindow();
                              QWidget* f = QApplication::focusWidget();
                              focus = f ? f->objectName() : QString();
                              ns::NSApp().stopModalWithCode(0);
                          })});
        ns::NSApp().runModalForWindow(owner.window());
        EXPECT_TRUE(active);
        EXPECT_EQ(focus.toStdString(), "nameField");
    }
}

// The timer is set before the blocking call and fires from the event loop the session runs; its
// code 5 becomes the call's result.
TEST_F(QtBackendTest, APersonEndsTheSessionWithoutTheDriver) {
    // Nobody asked for the driver: the session waits for the person, who
    // ends it later, and no missing step is reported.
    QTimer::singleShot(20, [] { ns::NSApp().stopModalWithCode(5); });
    EXPECT_EQ(ns::NSApp().runModalForWindow(owner.window()), 5);
}

// For each case one step reads the open message box and the next answers it, both queued before
// runAlertPanel blocks.
TEST_F(QtBackendTest, AlertsShowTheirTextsAsPlainText) {
    using O = std::optional<std::string>;
    struct Case {
        const char* name;
        O title;
        std::string message;
        O defaultButton, alternateButton, otherButton;
        QString text, informative;
        QStringList buttons;
    };
    // Without a title the message is the main text and the informative text stays empty; with one,
    // ERROR is the main text and the message becomes the informative one.
    const Case cases[] = {
        {"no title: the message is the text", O(), "<b>bold</b> & 100%", O(), O(), O(), "<b>bold</b> & 100%", "",
         {"OK"}},
        {"a title heads the message", O("ERROR"), "Error reading file <x>", O("OK"), O(), O(), "ERROR",
         "Error reading file <x>", {"OK"}},
        {"three buttons", O("Confirm"), "Sure?", O("Yes"), O("No"), O("Later"), "Confirm", "Sure?",
         {"Yes", "No", "Later"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver().enqueue(UserStep::run([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), c.text);
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->informativeText(), c.informative);
            // Qt's own object name for the label; where no such label exists the check is passed
            // over.
            if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
                EXPECT_EQ(informative->textFormat(), Qt::PlainText);
            }
            QStringList titles;
            for (QAbstractButton* b : box->buttons()) titles << b->text();
            // Sorted on both sides, so the order in which the box lists its buttons does not
            // matter.
            titles.sort();
            QStringList expected = c.buttons;
            expected.sort();
            EXPECT_EQ(titles, expected);
            // Taken from the unsorted list: sorting turns Yes, No, Later into Later, No, Yes,
            // whose front is not the default button.
            EXPECT_EQ(box->defaultButton()->text(), c.buttons.front());
        }));
        driver().enqueue(UserStep::answerAlert(1));
        EXPECT_EQ(ns::runAlertPanel(c.title, c.message, c.defaultButton, c.alternateButton, c.otherButton), 1);
    }
}

TEST_F(QtBackendTest, ProgressShowsItsTextUntilCleared) {
    auto progressWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("progressWindow")) return w;
        return static_cast<QWidget*>(nullptr);
    };
    backend().showProgress("Connecting to jdbc:h2:mem:x — 3 s");
    QWidget* w = progressWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    auto* text = w->findChild<QLabel*>(QStringLiteral("progressText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Connecting to jdbc:h2:mem:x — 3 s"));
    // Empty text clears the notice by hiding it; w is still a live widget to ask afterwards.
    backend().showProgress("");
    EXPECT_FALSE(w->isVisible());
}

// The click or key gets no direct answer: the next showProgress call reports it. Each round runs
// Continue, Cancel, Continue, and the empty text at its end lets the second round begin with
// Continue again.
TEST_F(QtBackendTest, EscAndTheCancelButtonCancelTheProgressNotice) {
    for (bool byButton : {false, true}) {
        SCOPED_TRACE(byButton ? "the Cancel button" : "Esc");
        ASSERT_EQ(backend().showProgress("Connecting \u2014 0 s"), ns::toolkit::ProgressReply::Continue);
        QWidget* notice = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("progressWindow")) notice = w;
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isModal()) << "nothing else takes input meanwhile";
        auto* cancel = notice->findChild<QPushButton*>(QStringLiteral("progressCancelButton"));
        ASSERT_NE(cancel, nullptr);
        if (byButton)
            QTest::mouseClick(cancel, Qt::LeftButton);
        else
            QTest::keyClick(cancel, Qt::Key_Escape);
        EXPECT_EQ(backend().showProgress("Connecting \u2014 1 s"), ns::toolkit::ProgressReply::Cancel);
        EXPECT_EQ(backend().showProgress(""), ns::toolkit::ProgressReply::Continue);
    }
}

TEST_F(QtBackendTest, DuplicateNamesMakeTheFileUnusable) {
    const ns::testing::TemporaryFolder folder("qt-duplicate-names");
    const std::string path = folder / "names.ui";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(R"(<ui version="4.0"><widget class="QDialog" name="w"><layout class="QVBoxLayout">
        <item><widget class="QLineEdit" name="field"/></item>
        <item><widget class="QLineEdit" name="field"/></item></layout></widget></ui>)",
               f);
    // Closed before the load, as the text may still sit in the stream's buffer.
    std::fclose(f);
    Owner other;
    ns::InterfaceLoadReport report = ns::loadInterfaceFile(path, other);
    EXPECT_FALSE(report.status);
    EXPECT_EQ(report.status.error.message, path + ": two objects are named 'field'");
}

}  // namespace
}  // namespace qttest
