// The paths people take through the real panel, with the keys and clicks a
// person uses, delivered as the window system delivers them: the steps of
// the automation set values directly and so never meet an open list, a
// dialog's own question or a completion list left on screen.
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/appkit/toolkit/backend.h"
#include "platform/foundation/tests/file_bytes.h"
#include "signbox/tests/qt/qt_panel_fixture.h"
#include "signbox/tests/qt/real_input.h"

namespace qttest {
namespace {

namespace fs = std::filesystem;
using ns::toolkit::UserStep;

/// Runs the panel without validation; answers whether it was confirmed.
bool runPanel(dq::Signbox& panel) {
    ScriptedAdaptor adaptor;
    return panel.runPanelForAdaptor(&adaptor, false, false).has_value();
}

TEST_F(QtPanelTest, EscWithThePopUpsListOpenClosesOnlyTheList) {
    struct Case {
        const char* name;
        bool byKeyboard;  // Alt+Down with the pop-up focused, else a click on it
    };
    for (const Case& c : {Case{"opened with a click", false}, Case{"opened with Alt+Down", true}}) {
        SCOPED_TRACE(c.name);
        bool listClosed = false, panelKept = false;
        driver().enqueue(UserStep::run([&] {
            auto* popup = control<QComboBox>("templatePopup");
            ASSERT_NE(popup, nullptr);
            pressKey(Qt::Key_Shift);  // the panel in front, as a person finds it
            if (c.byKeyboard) {
                popup->setFocus(Qt::TabFocusReason);
                pressKey(Qt::Key_Down, Qt::AltModifier);
            } else {
                QTest::mouseClick(popup, Qt::LeftButton);
            }
            ASSERT_TRUE(popup->view()->isVisible()) << "the list did not open";
            pressKey(Qt::Key_Escape);
            listClosed = !popup->view()->isVisible();
            panelKept = window()->isVisible() && ns::toolkit::backend().modalDepth() == 1;
        }));
        // The second Esc, with the list closed, cancels the panel.
        driver().enqueue(UserStep::run([] { pressKey(Qt::Key_Escape); }));
        EXPECT_FALSE(runPanel(panel()));
        EXPECT_TRUE(listClosed) << "Esc left the list open";
        EXPECT_TRUE(panelKept) << "Esc meant for the list cancelled the panel";
        EXPECT_FALSE(window()->isVisible());
    }
}

// The file dialog shows while the step runs; it is found as the modal widget.
QFileDialog* shownFileDialog() { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }

TEST_F(QtPanelTest, ExportOverAnExistingFileAsksForTheFileWrittenFirst) {
    const fs::path folder = getenv("HOME");
    // The save panel opens where the toolkit places it: the working folder.
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    struct Case {
        const char* name;
        const char* typed;  // null keeps the offered name
        const char* file;
        bool replace;
    };
    const Case cases[] = {
        {"the offered name, declined", nullptr, "JDBCTemplates.plist", false},
        {"the offered name, accepted", nullptr, "JDBCTemplates.plist", true},
        {"a typed name, declined", "mine", "mine.plist", false},
        {"a typed name, accepted", "mine", "mine.plist", true},
    };
    const std::string earlier = "{ Earlier = { username = kept; }; }\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = folder / c.file;
        std::ofstream(target) << earlier;
        QString question;
        driver().enqueue({
            UserStep::click("exportButton"),
            UserStep::run([&] {
                QFileDialog* dialog = shownFileDialog();
                ASSERT_NE(dialog, nullptr) << "no save panel";
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                EXPECT_EQ(name->text(), QStringLiteral("JDBCTemplates")) << "the offered name";
                name->setFocus(Qt::OtherFocusReason);
                if (c.typed) {
                    pressKey(Qt::Key_A, Qt::ControlModifier);
                    typeKeys(QString::fromLatin1(c.typed));
                }
                // Qt's question runs its own loop inside the key press below:
                // it is answered from there, once it shows, as a person does.
                auto* answer = new QTimer(dialog);
                QObject::connect(answer, &QTimer::timeout, dialog, [&, answer, dialog] {
                    for (QMessageBox* box : dialog->findChildren<QMessageBox*>()) {
                        if (!box->isVisible()) continue;
                        answer->stop();
                        question = box->text();
                        if (c.replace)
                            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
                        else
                            pressKey(Qt::Key_Return);  // its default answer, No
                    }
                });
                answer->start(10);
                pressKey(Qt::Key_Return);
                answer->deleteLater();
            }),
        });
        // Declined, the dialog stays; the user closes it with Esc.
        if (!c.replace) driver().enqueue(UserStep::run([] { pressKey(Qt::Key_Escape); }));
        driver().enqueue(UserStep::click("cancelButton"));
        EXPECT_FALSE(runPanel(panel()));
        EXPECT_TRUE(question.startsWith(QString::fromLatin1(c.file))) << "asked: " << question.toStdString();
        if (c.replace)
            EXPECT_NE(ns::testing::readBytes(target).find("Oracle"), std::string::npos) << "the templates were not written";
        else
            EXPECT_EQ(ns::testing::readBytes(target), earlier) << "declining replaced the file";
        EXPECT_FALSE(fs::exists(folder / (std::string(c.file) + ".plist")));
        EXPECT_FALSE(fs::exists(folder / (c.typed ? c.typed : "JDBCTemplates"))) << "a file without the extension";
    }
    fs::current_path(before);
}

TEST_F(QtPanelTest, APathTypedIntoTheFileDialogLeavesNoListAndLosesNoKey) {
    struct Case {
        const char* button;
        const char* file;
    };
    for (const Case& c : {Case{"importButton", "JDBCTemplates.plist"}, Case{"classpathButton", "driver.jar"}}) {
        SCOPED_TRACE(c.button);
        // A folder of its own for each dialog: Qt's completions keep what
        // they found in a folder under the types of the dialog that read it.
        const fs::path folder = fs::path(getenv("HOME")) / c.button;
        fs::create_directories(folder);
        std::ofstream(folder / c.file) << "{ Imported = { username = someone; }; }\n";
        QPointer<QAbstractItemView> completions;
        bool listShownWhileTyping = false;
        QString typedAfter;
        driver().enqueue({
            UserStep::run([&] { QTest::mouseClick(control(c.button), Qt::LeftButton); }),
            UserStep::run([&] {
                QFileDialog* dialog = shownFileDialog();
                ASSERT_NE(dialog, nullptr) << "no open panel";
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                ASSERT_NE(name->completer(), nullptr);
                completions = name->completer()->popup();
                name->setFocus(Qt::OtherFocusReason);
                const QString path = QString::fromStdString((folder / c.file).string());
                // The folder is read in the background; the list of names
                // that complete the path shows once it has been.
                const qsizetype stem = path.size() - 4;
                typeKeys(path.left(stem - 1));
                ASSERT_TRUE(waitUntil([&] {
                    QCoreApplication::processEvents();
                    if (!completions->isVisible()) {
                        // A key typed again asks for the completions anew.
                        pressKey(Qt::Key_Backspace);
                        typeKeys(path.mid(stem - 2, 1));
                    }
                    return completions->isVisible();
                })) << "the list of completions never showed";
                typeKeys(path.mid(stem - 1));
                listShownWhileTyping = completions->isVisible();
                pressKey(Qt::Key_Return);
            }),
            UserStep::run([&] {
                EXPECT_FALSE(completions && completions->isVisible()) << "the list stayed on screen";
                auto* user = control<QLineEdit>("usernameField");
                user->setFocus(Qt::OtherFocusReason);
                user->clear();
                pressKey(Qt::Key_X);
                typedAfter = user->text();
            }),
            UserStep::click("cancelButton"),
        });
        EXPECT_FALSE(runPanel(panel()));
        EXPECT_TRUE(listShownWhileTyping);
        EXPECT_EQ(typedAfter, QStringLiteral("x")) << "the key after the dialog was lost";
    }
}

TEST_F(QtPanelTest, TheImportDialogTakesOnlyAFileOfItsTypeWhateverItsCase) {
    // Typed and confirmed with Enter, as a person does: a file of another
    // type leaves the dialog up, and the file typed next, one whose
    // extension is in capitals, is taken. Both lie in the folder the dialog
    // lists when it opens, the working folder.
    const fs::path folder = fs::path(getenv("HOME")) / "models" / "templates";
    fs::create_directories(folder);
    struct WorkingFolder {
        fs::path before = fs::current_path();
        explicit WorkingFolder(const fs::path& folder) { fs::current_path(folder); }
        ~WorkingFolder() { fs::current_path(before); }
    } working(folder);
    std::ofstream(folder / "Templates.txt") << "{ Wrong = { username = someone; }; }\n";
    std::ofstream(folder / "Upper.PLIST") << "{ Imported = { username = someone; }; }\n";
    auto typeIntoTheDialog = [](const fs::path& file) {
        QFileDialog* dialog = shownFileDialog();
        ASSERT_NE(dialog, nullptr) << "no open panel";
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus(Qt::OtherFocusReason);
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeKeys(QString::fromStdString(file.string()));
        pressKey(Qt::Key_Return);
        // A completion list takes the first Enter; the second is the dialog's.
        if (shownFileDialog() == dialog) pressKey(Qt::Key_Return);
    };
    bool stayedUp = false;
    std::vector<std::string> items;
    driver().enqueue({
        UserStep::run([&] { QTest::mouseClick(control("importButton"), Qt::LeftButton); }),
        UserStep::run([&] {
            typeIntoTheDialog(folder / "Templates.txt");
            stayedUp = shownFileDialog() != nullptr;
            if (stayedUp) typeIntoTheDialog(folder / "Upper.PLIST");
        }),
        UserStep::run([&] {
            auto* popUp = control<QComboBox>("templatePopup");
            for (int i = 0; i < popUp->count(); ++i) items.push_back(popUp->itemText(i).toStdString());
        }),
        UserStep::click("cancelButton"),
    });
    EXPECT_FALSE(runPanel(panel()));
    EXPECT_TRUE(stayedUp) << "the dialog took a file of another type";
    EXPECT_NE(std::find(items.begin(), items.end(), "Imported"), items.end()) << "the .PLIST file was not imported";
    EXPECT_EQ(std::find(items.begin(), items.end(), "Wrong"), items.end());
}

}  // namespace
}  // namespace qttest
