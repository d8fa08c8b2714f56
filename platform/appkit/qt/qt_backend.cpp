#include "platform/appkit/qt/qt_backend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUiLoader>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <set>

#include "platform/appkit/qt/qt_backend_p.h"
#include "platform/appkit/qt/qt_driver_p.h"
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

QApplication* application(int& argc, char** argv) {
    // One application object for the life of the process: Qt allows no
    // second one while it lives, and tearing it down at exit races the
    // destruction of Qt's own globals.
    static QApplication* app = nullptr;
    if (!app) {
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            app = existing;
        } else {
            requireWindowSystem(argc, argv);
            app = new QApplication(argc, argv);
            qt::installQtTranslations(*app);
        }
    }
    return app;
}

}  // namespace

std::unique_ptr<Backend> makeQtBackend(int& argc, char** argv) {
    application(argc, argv);
    return std::make_unique<qt::QtBackend>();
}

UserDriver* qtDriverOf(Backend& backend) {
    auto* qtBackend = dynamic_cast<qt::QtBackend*>(&backend);
    if (!qtBackend) return nullptr;
    qtBackend->driver().engage();
    return &qtBackend->driver();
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

/// Ends a wait's entry on the stack however its call leaves.
struct WaitScope {
    std::vector<ModalWait*>& waits;
    ~WaitScope() { waits.pop_back(); }
};

}  // namespace

QtBackend::QtBackend() : m_driver(std::make_unique<QtDriver>(*this)) { g_current = this; }

QtBackend::~QtBackend() {
    if (g_current == this) g_current = nullptr;
}

QtBackend* QtBackend::current() { return g_current; }

bool QtBackend::loadInterface(const std::string& path, LoadedInterface& out, std::string& error) {
    const QString qpath = QString::fromStdString(path);
    UiNames names = readUiNames(qpath);
    if (!names.error.isEmpty()) {
        error = names.error.toStdString();
        return false;
    }
    QFile file(qpath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString().toStdString();
        return false;
    }
    QUiLoader loader;
    LoadedTree tree;
    {
        InterfaceTranslation translation(qpath);
        tree.root.reset(loader.load(&file, nullptr));
    }
    QWidget* rootWidget = tree.root.get();
    if (!rootWidget) {
        error = path + ": " + loader.errorString().toStdString();
        return false;
    }

    LoadedInterface loaded;
    std::set<QString> seen;
    for (const UiNames::Widget& w : names.widgets) {
        if (!seen.insert(w.name).second) {
            error = path + ": two objects are named '" + w.name.toStdString() + "'";
            return false;
        }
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
    out = std::move(loaded);
    return true;
}

void QtBackend::runWait(ModalWait& wait, const std::function<void()>& exec) {
    wait.serial = m_nextSerial++;
    m_waits.push_back(&wait);
    {
        WaitScope scope{m_waits};
        m_driver->waitBegan(wait);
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
    if (titled) {
        box.setText(QString::fromStdString(*request.title));
        box.setInformativeText(QString::fromStdString(request.message));
        if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            informative->setTextFormat(Qt::PlainText);
    } else {
        box.setText(QString::fromStdString(request.message));
    }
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

void QtBackend::showProgress(const std::string& text) {
    if (text.empty()) {
        if (m_progress) m_progress->hide();
        return;
    }
    if (!m_progress) {
        m_progress = std::make_unique<QWidget>(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
        m_progress->setObjectName(QStringLiteral("progressWindow"));
        m_progress->setWindowTitle(QApplication::applicationDisplayName());
        auto* layout = new QVBoxLayout(m_progress.get());
        auto* label = new QLabel(m_progress.get());
        label->setObjectName(QStringLiteral("progressText"));
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(320);
        auto* bar = new QProgressBar(m_progress.get());
        bar->setRange(0, 0);  // no end is known: the bar just shows that work goes on
        bar->setTextVisible(false);
        layout->addWidget(label);
        layout->addWidget(bar);
    }
    auto* label = m_progress->findChild<QLabel*>(QStringLiteral("progressText"));
    label->setText(QString::fromStdString(text));
    m_progress->setAccessibleName(label->text());
    if (!m_progress->isVisible()) {
        placeCentred(*m_progress);
        m_progress->show();
    }
    processEvents();
}

void QtBackend::processEvents() {
    // Paints and posted events only: the user's input waits until the long
    // work is over, so no action can start in the middle of it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace ns::toolkit::qt
