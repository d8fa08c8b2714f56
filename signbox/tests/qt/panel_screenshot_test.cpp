// The panel as a person sees it on the Qt backend, in English and in German:
// rendered offscreen, written to <build>/screenshots/ for a person to look
// at, and checked for what a look at it would check: every control of the
// interface file on screen, named for assistive tools, the version shown,
// the password hidden, a title, a sensible tab order, a window that is
// neither empty nor off the screen.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include "platform/appkit/qt/qt_ui_names_p.h"
#include "signbox/tests/qt/qt_panel_fixture.h"

namespace qttest {
namespace {

using ns::toolkit::UserStep;

// The window and controls the panel refers to, as its interface file must
// provide them.
const char* const kPanelReferences[] = {
    "jdbcPanel",       "usernameField",  "passwordField",  "protocolField", "subprotocolField",      "jdbcDriverField",
    "parametersField", "classpathField", "versionField",   "templatePopup", "templateNameField",     "newButton",
    "deleteButton",    "exportButton",   "importButton",   "updateConntDictButton",
};

std::string screenshotPath(const std::string& language) {
    QDir().mkpath(QStringLiteral(SIGNBOX_SCREENSHOT_DIR));
    const qreal scale = qApp->devicePixelRatio();
    // Scaled, the name says at what scale and on how large a screen.
    const QSize screen = QGuiApplication::primaryScreen()->size() * scale;
    std::string suffix = scale > 1.0 ? "@" + std::to_string(static_cast<int>(scale)) + "x-" +
                                           std::to_string(screen.width()) + "x" + std::to_string(screen.height())
                                     : "";
    return std::string(SIGNBOX_SCREENSHOT_DIR) + "/panel-" + language + suffix + ".png";
}

// What a glance tells about an image: how many colours it has and how much of
// it differs from its most common colour, the background.
struct ImageSpread {
    int colours = 0;
    double foreground = 0;
};

ImageSpread spreadOf(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    int background = 0;
    for (int n : std::as_const(counts)) background = std::max(background, n);
    const double total = double(image.width()) * image.height();
    return {static_cast<int>(counts.size()), total > 0 ? (total - background) / total : 0};
}

QString accessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

struct LanguageCase {
    const char* language;  // as LANGUAGE gives it; empty for the default
    const char* file;
    const char* placeholder;
    const char* confirmTitle;
};

// The case's name in test listings: without it GoogleTest shows the struct's
// bytes, the addresses of its strings, and CTest's test names would change
// from one configure to the next.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.file; }

class PanelScreenshot : public QtPanelTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(PanelScreenshot, ShowsEveryControlOfTheInterfaceFile) {
    const LanguageCase& c = GetParam();
    setLanguage(c.language);
    ScriptedAdaptor adaptor;
    adaptor.setConnectionDictionary(ns::Dictionary{{"username", "scott"}, {"subprotocol", "oracle"}});

    const QString uiPath = QStringLiteral(SIGNBOX_BUNDLE_DIR "/Signbox.bundle/Resources/JDBCSignbox.ui");
    ns::toolkit::qt::UiNames names = ns::toolkit::qt::readUiNames(uiPath);
    ASSERT_TRUE(names.error.isEmpty()) << names.error.toStdString();
    QSet<QString> named;
    for (const auto& w : names.widgets) named.insert(w.name);
    for (const char* reference : kPanelReferences)
        EXPECT_TRUE(named.contains(QLatin1String(reference))) << "the interface file lacks " << reference;

    bool rendered = false;
    driver().enqueue(UserStep::run([&] {
        QWidget* w = window();
        ASSERT_NE(w, nullptr);
        QImage image = w->grab().toImage();
        ASSERT_FALSE(image.isNull());
        const std::string path = screenshotPath(c.file);
        ASSERT_TRUE(image.save(QString::fromStdString(path))) << path;
        rendered = true;

        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->windowTitle().isEmpty()) << "the window has a title";
        for (const auto& entry : names.widgets) {
            SCOPED_TRACE(entry.name.toStdString());
            QWidget* control = entry.name == w->objectName() ? w : w->findChild<QWidget*>(entry.name);
            ASSERT_NE(control, nullptr) << "missing from the window";
            EXPECT_TRUE(control->isVisible()) << "not shown";
            EXPECT_GT(control->width(), 0);
            EXPECT_GT(control->height(), 0);
            const bool operable = qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
                                  qobject_cast<QPushButton*>(control);
            if (operable) {
                EXPECT_FALSE(accessibleName(control).isEmpty()) << "no accessible name";
            }
        }

        ImageSpread spread = spreadOf(image);
        EXPECT_GT(spread.colours, 16) << "the window renders flat";
        EXPECT_GT(spread.foreground, 0.02) << "the window renders (almost) empty";

        auto* version = control<QLabel>("versionField");
        ASSERT_NE(version, nullptr);
        EXPECT_TRUE(version->text().contains(QStringLiteral("0.7")));
        EXPECT_EQ(control<QLineEdit>("passwordField")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(control<QComboBox>("templatePopup")->currentText().toStdString(), c.placeholder);
        auto* confirm = control<QPushButton>("connectButton");
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->text().remove(u'&').toStdString(), c.confirmTitle);
        EXPECT_TRUE(confirm->isDefault()) << "Enter confirms";
        auto* buttons = control<QDialogButtonBox>("panelButtons");
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(buttons->buttonRole(control<QPushButton>("cancelButton")), QDialogButtonBox::RejectRole)
            << "Esc cancels";
        EXPECT_EQ(buttons->buttonRole(confirm), QDialogButtonBox::AcceptRole);

        // The window fits on its screen, centred, at whatever scale.
        const QRect available = w->screen()->availableGeometry();
        EXPECT_TRUE(available.contains(w->frameGeometry())) << "the window leaves its screen";
        EXPECT_LE((w->frameGeometry().center() - available.center()).manhattanLength(), 40) << "not centred";
        // Where the screen has room, the form shows whole; where it has not
        // (200% on a small screen), it scrolls above the buttons.
        auto* form = control<QScrollArea>("formScroll");
        ASSERT_NE(form, nullptr);
        const QSize content = form->widget()->minimumSizeHint();
        const bool room = content.height() + 200 < available.height() && content.width() + 100 < available.width();
        if (room) {
            EXPECT_FALSE(form->verticalScrollBar()->isVisible()) << "the form scrolls on a screen that has room";
            EXPECT_FALSE(form->horizontalScrollBar()->isVisible()) << "the form scrolls on a screen that has room";
        }
        for (const char* name : {"cancelButton", "connectButton"}) {
            QWidget* b = control(name);
            EXPECT_TRUE(available.contains(QRect(b->mapToGlobal(QPoint()), b->size()))) << name << " is off screen";
        }

        // Tab goes down the form first, in reading order.
        const char* const formOrder[] = {"usernameField",   "passwordField",   "protocolField", "subprotocolField",
                                         "jdbcDriverField", "parametersField", "classpathField"};
        QWidget* at = control("usernameField");
        for (const char* expected : formOrder) {
            ASSERT_NE(at, nullptr);
            EXPECT_EQ(at->objectName().toStdString(), expected);
            do at = at->nextInFocusChain();
            while (at && at->focusPolicy() == Qt::NoFocus);
        }
        EXPECT_TRUE(control<QLineEdit>("usernameField")->hasFocus() ||
                    w->focusWidget() == control("usernameField"))
            << "the user name field starts with the focus";
    }));
    driver().enqueue(UserStep::click("cancelButton"));
    EXPECT_EQ(panel().runPanelForAdaptor(&adaptor, false, false), std::nullopt);
    EXPECT_TRUE(rendered);
}

INSTANTIATE_TEST_SUITE_P(Languages, PanelScreenshot,
                         ::testing::Values(LanguageCase{"", "en", "Pick Template", "Connect"},
                                           LanguageCase{"de", "de", "Vorlage wählen", "Verbinden"}),
                         [](const auto& info) { return std::string(info.param.file); });

}  // namespace
}  // namespace qttest
