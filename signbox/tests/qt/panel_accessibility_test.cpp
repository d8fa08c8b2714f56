// What a screen reader is told about the panel, and how far the keyboard
// alone gets, in English and in German: every control the panel refers to
// has a name and a role for assistive tools, every label and button a
// mnemonic of its own, Tab runs in reading order, and Alt with a label's
// letter reaches its field.
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <set>
#include <vector>

#include "signbox/tests/qt/qt_panel_fixture.h"
#include "signbox/tests/qt/real_input.h"

namespace qttest {
namespace {

using ns::toolkit::UserStep;

struct Control {
    const char* name;
    QAccessible::Role role;
};

// The window and every control the panel refers to or sends an action from.
const Control kControls[] = {
    {"jdbcPanel", QAccessible::Dialog},
    {"templatePopup", QAccessible::ComboBox},
    {"templateNameField", QAccessible::EditableText},
    {"newButton", QAccessible::Button},
    {"updateConntDictButton", QAccessible::Button},
    {"deleteButton", QAccessible::Button},
    {"importButton", QAccessible::Button},
    {"exportButton", QAccessible::Button},
    {"usernameField", QAccessible::EditableText},
    {"passwordField", QAccessible::EditableText},
    {"protocolField", QAccessible::EditableText},
    {"subprotocolField", QAccessible::EditableText},
    {"jdbcDriverField", QAccessible::EditableText},
    {"parametersField", QAccessible::EditableText},
    {"classpathField", QAccessible::EditableText},
    {"classpathButton", QAccessible::Button},
    {"versionField", QAccessible::StaticText},
    {"cancelButton", QAccessible::Button},
    {"connectButton", QAccessible::Button},
};

QAccessibleInterface* accessible(QWidget* w) { return w ? QAccessible::queryAccessibleInterface(w) : nullptr; }

class PanelKeyboard : public QtPanelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PanelKeyboard, EveryControlIsNamedAndReachedByItsMnemonic) {
    setLanguage(GetParam());
    ScriptedAdaptor adaptor;
    adaptor.setConnectionDictionary(ns::Dictionary{{"username", "scott"}});
    driver().enqueue(UserStep::run([&] {
        QWidget* w = window();
        ASSERT_NE(w, nullptr);
        std::map<QString, std::string> mnemonicOwners;
        for (const Control& c : kControls) {
            SCOPED_TRACE(c.name);
            QWidget* widget = c.name == w->objectName() ? w : control(c.name);
            QAccessibleInterface* a = accessible(widget);
            ASSERT_NE(a, nullptr) << "not known to assistive tools";
            EXPECT_EQ(a->role(), c.role);
            const QString name = a->text(QAccessible::Name);
            EXPECT_FALSE(name.trimmed().isEmpty()) << "no accessible name";
            EXPECT_FALSE(name.contains(u'&')) << "the name reads the mnemonic mark: " << name.toStdString();
            if (c.role == QAccessible::Dialog || c.role == QAccessible::StaticText) continue;
            // A field is told by the label that names it, and reached by the
            // label's mnemonic; a button by its own.
            const QString keys = a->text(QAccessible::Accelerator);
            EXPECT_FALSE(keys.isEmpty()) << "no mnemonic";
            if (keys.isEmpty()) continue;
            auto [at, fresh] = mnemonicOwners.emplace(QKeySequence(keys).toString(), c.name);
            EXPECT_TRUE(fresh) << keys.toStdString() << " is also the mnemonic of " << at->second;
        }
        // Alt with a label's letter puts the keyboard focus into its field.
        for (QLabel* label : w->findChildren<QLabel*>()) {
            if (!label->buddy() || !label->buddy()->isEnabled()) continue;
            SCOPED_TRACE(label->text().toStdString());
            const QKeySequence mnemonic = QKeySequence::mnemonic(label->text());
            ASSERT_FALSE(mnemonic.isEmpty()) << "a label without a mnemonic";
            control("versionField")->setFocus();  // nowhere in particular
            const QKeyCombination key = mnemonic[0];
            pressKey(key.key(), key.keyboardModifiers());
            EXPECT_EQ(w->focusWidget(), label->buddy()) << "Alt+ its letter missed the field";
        }
    }));
    driver().enqueue(UserStep::click("cancelButton"));
    EXPECT_EQ(panel().runPanelForAdaptor(&adaptor, false, false), std::nullopt);
}

TEST_P(PanelKeyboard, TabRunsThroughThePanelInReadingOrder) {
    setLanguage(GetParam());
    ScriptedAdaptor adaptor;
    std::vector<std::string> visited;
    std::vector<std::string> expected;
    driver().enqueue(UserStep::run([&] {
        QWidget* w = window();
        ASSERT_NE(w, nullptr);
        // Top to bottom, left to right; the buttons below the form in the
        // order the desktop's dialogs show them. Update and Delete are
        // disabled while no template is picked.
        expected = {"passwordField", "protocolField", "subprotocolField", "jdbcDriverField", "parametersField",
                    "classpathField", "classpathButton"};
        auto* buttons = control<QDialogButtonBox>("panelButtons");
        ASSERT_NE(buttons, nullptr);
        QWidget* cancel = control("cancelButton");
        QWidget* connect = control("connectButton");
        ASSERT_TRUE(cancel && connect);
        EXPECT_EQ(cancel->parentWidget(), buttons) << "Cancel is not in the button box";
        EXPECT_EQ(connect->parentWidget(), buttons) << "Connect is not in the button box";
        const bool cancelFirst = cancel->x() < connect->x();
        expected.push_back(cancelFirst ? "cancelButton" : "connectButton");
        expected.push_back(cancelFirst ? "connectButton" : "cancelButton");
        for (const char* name : {"templatePopup", "templateNameField", "newButton", "importButton", "exportButton",
                                 "usernameField"})
            expected.push_back(name);
        ASSERT_EQ(w->focusWidget(), control("usernameField")) << "the user name field starts with the focus";
        for (std::size_t i = 0; i < expected.size() + 2; ++i) {
            pressKey(Qt::Key_Tab);
            QWidget* at = w->focusWidget();
            visited.push_back(at ? at->objectName().toStdString() : std::string("(nothing)"));
            if (at == control("usernameField")) break;
        }
    }));
    driver().enqueue(UserStep::click("cancelButton"));
    EXPECT_EQ(panel().runPanelForAdaptor(&adaptor, false, false), std::nullopt);
    EXPECT_EQ(visited, expected);
}

INSTANTIATE_TEST_SUITE_P(Languages, PanelKeyboard, ::testing::Values("", "de"),
                         [](const auto& info) { return std::string(*info.param ? info.param : "en"); });

}  // namespace
}  // namespace qttest
