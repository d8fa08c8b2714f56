// The panel run end to end on real widgets: a person opens the panel, picks a
// template, chooses a class path, types a password and confirms with Enter;
// the adaptor turns the first attempt down, the person reads why and
// confirms again, and the host gets the dictionary.
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>

#include "platform/appkit/toolkit/backend.h"
#include "signbox/tests/qt/qt_panel_fixture.h"

namespace qttest {
namespace {

using ns::toolkit::UserStep;

TEST_F(QtPanelTest, PickTypeConfirmGetsTheDictionary) {
    // The file picker step answers with this path, which must arrive unchanged under
    // extraClasspath.
    const std::string jar = std::string(getenv("HOME")) + "/ojdbc8.jar";
    std::ofstream(jar) << "jar";

    ScriptedAdaptor adaptor;
    adaptor.setConnectionDictionary(ns::Dictionary{{"username", "old"}, {"timeout", "30"}});
    // Markup in a driver's message is text to read, not to render.
    adaptor.thenReject("ORA-01017: invalid username/password; <b>logon denied</b> 100%");

    std::string shownMessage;
    // Enter in the password field starts the first attempt, which is rejected. The next step
    // therefore runs while the alert is open, and the one after the answer runs on the panel shown
    // again. The final click makes the second attempt, for which no rejection is left.
    driver().enqueue({
        UserStep::chooseItemTitled("templatePopup", "Oracle"),
        UserStep::click("classpathButton"),
        UserStep::answerOpenPanel(1, {jar}),
        UserStep::type("passwordField", "tiger ß€"),
        UserStep::enter("passwordField"),
        UserStep::run([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A failed ASSERT leaves only this lambda. The remaining steps still play, and
            // shownMessage stays empty, so the comparison after the run fails too.
            ASSERT_NE(box, nullptr) << "the failure shows in an alert";
            shownMessage = box->text().toStdString();
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_FALSE(window()->isVisible()) << "the panel hides while the alert shows";
        }),
        UserStep::answerAlert(1),
        UserStep::run([&] {
            EXPECT_EQ(control<QLineEdit>("passwordField")->text().toStdString(), "tiger ß€")
                << "the panel comes back as the user left it";
        }),
        UserStep::click("connectButton"),
    });
    std::optional<ns::Dictionary> result = panel().runPanelForAdaptor(&adaptor, true, false);

    ASSERT_TRUE(result);
    // One assertion for the rejected attempt and one for the accepted one.
    EXPECT_EQ(adaptor.assertions, 2);
    EXPECT_EQ(shownMessage, "ORA-01017: invalid username/password; <b>logon denied</b> 100%");
    const ns::Dictionary& d = *result;
    // stringForKey returns a pointer, so each key is checked for null before it is dereferenced.
    ASSERT_NE(d.stringForKey("password"), nullptr);
    EXPECT_EQ(*d.stringForKey("password"), "tiger ß€");
    ASSERT_NE(d.stringForKey("subprotocol"), nullptr);
    EXPECT_EQ(*d.stringForKey("subprotocol"), "oracle") << "the template filled the form";
    ASSERT_NE(d.stringForKey("extraClasspath"), nullptr);
    EXPECT_EQ(*d.stringForKey("extraClasspath"), jar);
    ASSERT_NE(d.stringForKey("timeout"), nullptr);
    EXPECT_EQ(*d.stringForKey("timeout"), "30") << "keys the form does not show travel through";
    EXPECT_EQ(adaptor.connectionDictionary(), result) << "the validated dictionary is the adaptor's";
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(QtPanelTest, EscapeAndTheCloseButtonCancel) {
    for (const char* how : {"Esc", "close button"}) {
        SCOPED_TRACE(how);
        ScriptedAdaptor adaptor;
        const bool escape = std::string(how) == "Esc";
        // No cancel click is queued: the key or the close has to end the session by itself, or the
        // run would not return.
        driver().enqueue({
            UserStep::type("usernameField", "someone"),
            UserStep::run([&] {
                if (escape)
                    QTest::keyClick(control("usernameField"), Qt::Key_Escape);
                else
                    window()->close();
            }),
        });
        EXPECT_EQ(panel().runPanelForAdaptor(&adaptor, true, false), std::nullopt);
        // Validation is on, so a count of zero shows that cancelling bypasses the adaptor.
        EXPECT_EQ(adaptor.assertions, 0);
        EXPECT_FALSE(window()->isVisible());
    }
}

}  // namespace
}  // namespace qttest
