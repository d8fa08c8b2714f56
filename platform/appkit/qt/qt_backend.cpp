#include "platform/appkit/qt/qt_backend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <QPushButton>
#include <QToolButton>
#include <QUiLoader>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <set>

#include "platform/appkit/qt/qt_long_text_p.h"
#include "platform/appkit/qt/qt_backend_p.h"
#include "platform/appkit/qt/qt_progress_notice_p.h"
#include "platform/appkit/qt/qt_file_panel_p.h"
#include "platform/appkit/qt/qt_translations_p.h"
#include "platform/appkit/qt/qt_ui_names_p.h"
#include "platform/appkit/qt/qt_views_p.h"

namespace ns::toolkit {

namespace {

// Qt ends the process when it finds no window system to draw on; the caller
// gets the chance to say so instead.
void requireWindowSystem(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)) return;
    throw std::runtime_error(
        "no display to show the window on: DISPLAY and WAYLAND_DISPLAY are unset "
        "(QT_QPA_PLATFORM=offscreen draws without one)");
}

// The application object made here, if any. It outlives every backend: Qt
// allows no second one while it lives. It must be destroyed, if at all,
// before the process exits (endQtApplication): left to static destruction it
// would go after Qt's own per-thread data.
QApplication* g_application = nullptr;

void application(int& argc, char** argv) {
    if (QCoreApplication::instance()) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            throw std::runtime_error("the process already has a Qt application without widgets");
        return;
    }
    requireWindowSystem(argc, argv);
    g_application = new QApplication(argc, argv);
    qt::installQtTranslations(*g_application);
}

}  // namespace

std::unique_ptr<Backend> makeQtBackend(int& argc, char** argv) {
    application(argc, argv);
    return std::make_unique<qt::QtBackend>();
}

void endQtApplication() {
    if (qt::QtBackend::current() || !g_application) return;
    // On Wayland, Qt 6.4 may hang for good in its display's destructor: the
    // thread that reads the compositor's events waits for a read the main
    // thread prepared and never makes. The process is ending, which closes
    // the connection just as well, so the application is left to it.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    delete g_application;
    g_application = nullptr;
}

}  // namespace ns::toolkit

namespace ns::toolkit::qt {

namespace {

QtBackend* g_current = nullptr;

std::shared_ptr<ViewImpl> makeView(QWidget* root, QWidget* widget) {
    if (widget == root) return std::make_shared<QtWindow>(widget);
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QLabel*>(widget)) return std::make_shared<QtTextField>(widget);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return std::make_shared<QtPopUpButton>(combo);
    if (qobject_cast<QPushButton*>(widget) || qobject_cast<QToolButton*>(widget))
        return std::make_shared<QtButton>(static_cast<QAbstractButton*>(widget));
    // Containers (group boxes, frames) only hold controls.
    return nullptr;
}

// Designer's files cannot put buttons of their own into a button box; a
// button written inside one, with its role as the property "buttonRole"
// ("AcceptRole", "RejectRole", ...), joins the box here, so that it sits where
// the desktop's dialogs put a button of its role.
// A role the file does not name makes an action button.
QDialogButtonBox::ButtonRole buttonRoleNamed(const QString& name) {
    static const std::pair<const char*, QDialogButtonBox::ButtonRole> kRoles[] = {
        {"AcceptRole", QDialogButtonBox::AcceptRole}, {"RejectRole", QDialogButtonBox::RejectRole},
        {"DestructiveRole", QDialogButtonBox::DestructiveRole}, {"HelpRole", QDialogButtonBox::HelpRole},
        {"YesRole", QDialogButtonBox::YesRole}, {"NoRole", QDialogButtonBox::NoRole},
        {"ApplyRole", QDialogButtonBox::ApplyRole}, {"ResetRole", QDialogButtonBox::ResetRole},
    };
    for (const auto& [key, role] : kRoles)
        if (name == QLatin1String(key)) return role;
    return QDialogButtonBox::ActionRole;
}

void adoptBoxButtons(QWidget& root) {
    for (QDialogButtonBox* box : root.findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
            const QVariant role = button->property("buttonRole");
            if (!role.isValid() || box->buttons().contains(button)) continue;
            box->addButton(button, buttonRoleNamed(role.toString()));
        }
    }
}

/// Ends a wait's entry on the stack however its call leaves.
struct WaitScope {
    std::vector<ModalWait*>& waits;
    ~WaitScope() { waits.pop_back(); }
};

}  // namespace

QtBackend::QtBackend() { g_current = this; }

QtBackend::~QtBackend() {
    // The user goes first: its timers must not fire on windows half gone.
    m_user.reset();
    if (g_current == this) g_current = nullptr;
}

QtBackend* QtBackend::current() { return g_current; }

Result<LoadedInterface> QtBackend::loadInterface(const std::string& path) {
    const QString qpath = QString::fromStdString(path);
    UiNames names = readUiNames(qpath);
    if (!names.error.isEmpty()) return failure(names.error.toStdString());
    QFile file(qpath);
    if (!file.open(QIODevice::ReadOnly)) return failure(path + ": " + file.errorString().toStdString());
    QUiLoader loader;
    LoadedTree tree;
    {
        InterfaceTranslation translation(qpath);
        tree.root.reset(loader.load(&file, nullptr));
    }
    QWidget* rootWidget = tree.root.get();
    if (!rootWidget) return failure(path + ": " + loader.errorString().toStdString());
    adoptBoxButtons(*rootWidget);

    LoadedInterface loaded;
    std::set<QString> seen;
    for (const UiNames::Widget& w : names.widgets) {
        if (!seen.insert(w.name).second)
            return failure(path + ": two objects are named '" + w.name.toStdString() + "'");
        QWidget* widget = w.name == rootWidget->objectName() ? rootWidget : rootWidget->findChild<QWidget*>(w.name);
        if (!widget) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !w.shortcut.isEmpty())
            button->setShortcut(QKeySequence(w.shortcut, QKeySequence::PortableText));
        std::shared_ptr<ViewImpl> view = makeView(rootWidget, widget);
        if (!view) continue;
        tree.views.push_back(view);
        // The window itself sends no action.
        std::string action = widget == rootWidget ? std::string() : w.action.toStdString();
        loaded.objects.push_back(InterfaceObject{w.name.toStdString(), std::move(view), std::move(action)});
    }
    m_trees.push_back(std::move(tree));
    return loaded;
}

void QtBackend::runWait(ModalWait& wait, const std::function<void()>& exec) {
    wait.serial = m_nextSerial++;
    m_waits.push_back(&wait);
    {
        WaitScope scope{m_waits};
        if (m_user) m_user->waitBegan(wait);
        if (!wait.ended && !m_deferred) exec();
    }
    if (m_deferred) std::rethrow_exception(std::exchange(m_deferred, nullptr));
}

int QtBackend::runModalForWindow(WindowImpl& window) {
    auto* qtWindow = dynamic_cast<QtWindow*>(&window);
    QPointer<QWidget> widget = qtWindow ? qtWindow->widget() : nullptr;
    if (!widget) return kModalAbortCode;

    // Qt applies a window's modality when it is shown; a window already on
    // screen is shown again to take it, and to give it back afterwards.
    const Qt::WindowModality modality = widget->windowModality();
    auto setModality = [widget](Qt::WindowModality m) {
        if (widget->windowModality() == m) return;
        const bool visible = widget->isVisible();
        if (visible) widget->hide();
        widget->setWindowModality(m);
        if (visible) widget->show();
    };
    setModality(Qt::ApplicationModal);
    // A window the session leaves on screen must not go on blocking the
    // others, whichever way the session ends.
    struct RestoreModality {
        std::function<void()> restore;
        ~RestoreModality() { restore(); }
    } restore{[&] {
        if (widget) setModality(modality);
    }};
    QEventLoop loop;
    ModalWait wait;
    wait.kind = ModalWait::Kind::Session;
    wait.widget = widget;
    wait.end = [&] {
        wait.ended = true;
        loop.exit();
    };
    qtWindow->orderFront();
    runWait(wait, [&] { loop.exec(QEventLoop::DialogExec); });
    return wait.code;
}

void QtBackend::stopModalWithCode(int code) {
    for (auto it = m_waits.rbegin(); it != m_waits.rend(); ++it) {
        ModalWait* wait = *it;
        if (wait->kind != ModalWait::Kind::Session || wait->ended) continue;
        wait->code = code;
        wait->end();
        return;
    }
}

int QtBackend::modalDepth() const {
    int depth = 0;
    for (const ModalWait* wait : m_waits)
        if (wait->kind == ModalWait::Kind::Session && !wait->ended) ++depth;
    return depth;
}

bool QtBackend::isSessionWindow(const QWidget* window) const {
    for (const ModalWait* wait : m_waits)
        if (wait->kind == ModalWait::Kind::Session && !wait->ended && wait->widget == window) return true;
    return false;
}

void QtBackend::deferException(std::exception_ptr error) {
    if (!m_deferred) m_deferred = std::move(error);
    if (ModalWait* wait = innermostWait()) {
        if (!wait->ended) wait->end();
        return;
    }
    // Nothing waits that could pass it on: say so rather than lose it.
    try {
        std::rethrow_exception(std::exchange(m_deferred, nullptr));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qt: an action raised an exception outside a modal session: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "qt: an action raised an exception outside a modal session\n");
    }
}

QWidget* QtBackend::dialogParent() const {
    for (auto it = m_waits.rbegin(); it != m_waits.rend(); ++it) {
        QWidget* w = (*it)->widget;
        if (w && w->isVisible()) return w;
    }
    return nullptr;
}

int QtBackend::runAlert(const AlertRequest& request) {
    QMessageBox box(dialogParent());
    box.setIcon(QMessageBox::NoIcon);
    const bool titled = request.title && !request.title->empty();
    box.setWindowTitle(titled ? QString::fromStdString(*request.title) : QApplication::applicationDisplayName());
    // The texts come from outside the program (a driver's failure reason, a
    // file name): shown as they stand, never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (titled) box.setText(QString::fromStdString(*request.title));
    setAlertMessage(box, QString::fromStdString(request.message), titled);
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    auto titleOr = [](const std::optional<std::string>& t, const QString& fallback) {
        return t && !t->empty() ? QString::fromStdString(*t) : fallback;
    };
    // An absent default title still gives the one button an alert needs.
    QPushButton* defaultButton =
        box.addButton(titleOr(request.defaultButton, QApplication::translate("QPlatformTheme", "OK")),
                      QMessageBox::AcceptRole);
    defaultButton->setProperty(kAlertReturnProperty, kAlertDefaultReturn);
    QPushButton* alternateButton = nullptr;
    if (request.alternateButton && !request.alternateButton->empty()) {
        alternateButton = box.addButton(QString::fromStdString(*request.alternateButton), QMessageBox::RejectRole);
        alternateButton->setProperty(kAlertReturnProperty, kAlertAlternateReturn);
    }
    QPushButton* otherButton = nullptr;
    if (request.otherButton && !request.otherButton->empty()) {
        otherButton = box.addButton(QString::fromStdString(*request.otherButton), QMessageBox::ActionRole);
        otherButton->setProperty(kAlertReturnProperty, kAlertOtherReturn);
    }
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(alternateButton ? alternateButton : (otherButton ? nullptr : defaultButton));

    ModalWait wait;
    wait.kind = ModalWait::Kind::Alert;
    wait.widget = &box;
    wait.end = [&] {
        wait.ended = true;
        box.reject();
    };
    runWait(wait, [&] { box.exec(); });

    QAbstractButton* clicked = box.clickedButton();
    if (clicked == defaultButton) return kAlertDefaultReturn;
    if (clicked && clicked == otherButton) return kAlertOtherReturn;
    return kAlertAlternateReturn;
}

FilePanelDialog& QtBackend::filePanel(FilePanelRequest::Type type) {
    auto& dialog = type == FilePanelRequest::Type::Open ? m_openPanel : m_savePanel;
    if (!dialog) dialog = std::make_unique<FilePanelDialog>(type);
    return *dialog;
}

FilePanelResponse QtBackend::runFilePanel(const FilePanelRequest& request) {
    FilePanelDialog& dialog = filePanel(request.type);
    dialog.configure(request);
    if (QWidget* parent = dialogParent()) {
        // Centred over the window it belongs to, but never owned by it: the
        // dialog outlives every window.
        dialog.move(parent->geometry().center() - dialog.rect().center());
    }

    ModalWait wait;
    wait.kind = request.type == FilePanelRequest::Type::Open ? ModalWait::Kind::OpenPanel : ModalWait::Kind::SavePanel;
    wait.widget = &dialog;
    wait.end = [&] {
        wait.ended = true;
        dialog.reject();
    };
    int result = QDialog::Rejected;
    runWait(wait, [&] { result = dialog.exec(); });

    FilePanelResponse response;
    response.result = result == QDialog::Accepted ? 1 : 0;
    if (response.result == 1)
        for (const QString& p : dialog.chosenPaths()) response.paths.push_back(p.toStdString());
    return response;
}

ProgressReply QtBackend::showProgress(const std::string& text) {
    if (text.empty()) {
        if (m_progress) m_progress->hide();
        m_progressCancelled = false;
        return ProgressReply::Continue;
    }
    if (!m_progress) {
        m_progress = std::make_unique<ProgressNotice>();
        QObject::connect(m_progress.get(), &QDialog::rejected, m_progress.get(), [this] { m_progressCancelled = true; });
    }
    m_progress->setText(QString::fromStdString(text));
    if (!m_progress->isVisible() && !m_progressCancelled) {
        placeCentred(*m_progress);
        m_progress->show();
        m_progress->activateWindow();
        m_progress->cancelButton()->setFocus(Qt::OtherFocusReason);
    }
    if (m_user && !m_progressCancelled) m_user->progressShown(*m_progress->cancelButton());
    processEvents();
    return m_progressCancelled ? ProgressReply::Cancel : ProgressReply::Continue;
}

void QtBackend::processEvents() {
    // The user's input is taken too, so that the progress notice can be
    // cancelled; while it shows it is modal, so no other window takes any.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace ns::toolkit::qt
