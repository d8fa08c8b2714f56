#include "platform/appkit/qt/qt_driver.h"
#include "platform/appkit/qt/qt_driver_p.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <chrono>
#include <utility>

#include "platform/appkit/automation/step_refusals.h"
#include "platform/appkit/qt/qt_backend_p.h"
#include "platform/appkit/qt/qt_file_panel_p.h"

namespace ns::toolkit::qt {

namespace {

using Kind = UserStep::Kind;

std::string describe(const ModalWait& wait) {
    switch (wait.kind) {
    case ModalWait::Kind::Session:
        return refusal::sessionWait((wait.widget ? wait.widget->objectName() : QString()).toStdString());
    case ModalWait::Kind::Alert: {
        auto* box = qobject_cast<QMessageBox*>(wait.widget.data());
        QString text = box ? (box->informativeText().isEmpty() ? box->text() : box->informativeText()) : QString();
        return refusal::alertWait(text.toStdString());
    }
    case ModalWait::Kind::OpenPanel: return refusal::filePanelWait(FilePanelRequest::Type::Open);
    case ModalWait::Kind::SavePanel: return refusal::filePanelWait(FilePanelRequest::Type::Save);
    }
    return "the program waits";
}

// What a person sees of `control` in `window`, as the refusal rules need it.
// A label takes no text, but is a text field to the eye.
refusal::ControlSeen seen(QWidget& control, QWidget& window) {
    using Role = refusal::ControlSeen::Role;
    refusal::ControlSeen what;
    what.enabled = control.isEnabled();
    if (qobject_cast<QComboBox*>(&control)) {
        what.role = Role::PopUpButton;
    } else if (auto* field = qobject_cast<QLineEdit*>(&control)) {
        what.role = Role::TextField;
        what.editable = !field->isReadOnly();
    } else if (qobject_cast<QLabel*>(&control)) {
        what.role = Role::TextField;
        what.editable = false;
    } else if (qobject_cast<QPushButton*>(&control) || qobject_cast<QToolButton*>(&control)) {
        what.role = Role::Button;
        what.visible = control.isVisibleTo(&window);
    }
    return what;
}

// Counted in UTF-16 units: 256 units are still typed key by key, 257 arrive as one event.
constexpr qsizetype kLongestTypedText = 256;

/// How long the steps wait for the window system to make a window active
/// before they go on without.
constexpr std::chrono::milliseconds kLongestActivationWait{5000};
/// How long the first step on Wayland waits for any window to become active
/// before it takes the compositor for one without a keyboard.
constexpr std::chrono::milliseconds kFirstActivationWait{500};

// Whether a window of the process has had the keyboard focus.
bool g_keyboardSeen = false;

/// Whether key events can reach the program's windows. A Wayland compositor
/// without a seat (a headless one) has no keyboard, and Qt 6.4's Wayland
/// client does not check for one: the release of a synthetic key in a text
/// field reaches for the seat's text input and crashes. Such a compositor
/// never makes a window active, since activation follows the keyboard's
/// focus; one with a seat does so as soon as a window shows.
bool keysReachWindows() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return true;
    if (QGuiApplication::focusWindow()) g_keyboardSeen = true;
    return g_keyboardSeen;
}

/// Gives `widget` the focus of its window, as a click does. Where no window
/// is active Qt sends no focus events, so a field that loses the focus would
/// keep its selection; it loses it, as it does when the focus really moves.
void clickFocus(QWidget& widget) {
    QWidget* previous = widget.window()->focusWidget();
    widget.setFocus(Qt::MouseFocusReason);
    if (keysReachWindows()) return;
    if (auto* field = qobject_cast<QLineEdit*>(previous); field && field != &widget) field->deselect();
}

/// Replaces the whole text of `field` with `text` as an input method's
/// commit, which is how text arrives where there is no keyboard.
void commitInto(QLineEdit& field, const QString& text) {
    clickFocus(field);
    // The commit replaces the text before the caret: the caret goes to the
    // end first, with nothing selected, and ends up after the new text.
    field.deselect();
    field.end(false);
    const int length = static_cast<int>(field.text().size());
    QInputMethodEvent commit;
    commit.setCommitString(text, -length, length);
    QCoreApplication::sendEvent(&field, &commit);
}

/// Replaces the text of `field` as a person does: click into it, select
/// everything, type the new text over it.
void typeInto(QLineEdit& field, const QString& text) {
    if (!keysReachWindows()) {
        commitInto(field, text);
        return;
    }
    field.setFocus(Qt::MouseFocusReason);
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        QTest::keyClick(&field, Qt::Key_Delete);
        return;
    }
    // A long text arrives at once, as when pasted: typed key by key it would
    // take minutes, the field laying out its text again at every key.
    if (text.size() > kLongestTypedText) {
        QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_unknown, text, Qt::NoModifier);
        return;
    }
    // One key per character, with the character as the key's text, so that
    // text beyond Latin-1 is typed as well.
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString ch(text[i]);
        if (text[i].isHighSurrogate() && i + 1 < text.size()) ch += text[++i];
        QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_unknown, ch, Qt::NoModifier);
    }
}

/// Presses Enter in `field`. Without a keyboard only the press is sent, and
/// only where it is taken: the release, and Enter in a field that does not
/// take it (the field hands it to the input method first), are what reach
/// for the missing seat. A field with an action takes Enter itself; in any
/// other the key goes on to the window, as the field would pass it on, and
/// the window presses its default button.
void pressEnterIn(QLineEdit& field) {
    clickFocus(field);
    if (keysReachWindows()) {
        QTest::keyClick(&field, Qt::Key_Return);
        return;
    }
    const bool fieldTakesEnter = !field.property("action").toString().isEmpty();
    QTest::keyPress(fieldTakesEnter ? static_cast<QWidget*>(&field) : field.window(), Qt::Key_Return);
}

/// Opens the pop-up's list, rests the pointer on the item and takes it, as
/// a person does; the combo box reports that as `activated`, also for the
/// item already selected.
void choosePopupItem(QComboBox& combo, int index) {
    clickFocus(combo);
    if (!keysReachWindows()) {
        // Where there is no seat Qt 6.4 cannot open the list (the same
        // missing input device), and no pointer could take an item from it:
        // the item is taken as the list hands it over.
        combo.setCurrentIndex(index);
        emit combo.activated(index);
        return;
    }
    combo.showPopup();
    QAbstractItemView* list = combo.view();
    list->setCurrentIndex(combo.model()->index(index, combo.modelColumn(), combo.rootModelIndex()));
    QTest::keyClick(list, Qt::Key_Return);
    if (list->isVisible()) combo.hidePopup();
}

// Searches by role rather than by label, since labels change with the language. Gives the first
// match among all button boxes of the dialog, or null.
QPushButton* buttonWithRole(QDialog& dialog, QDialogButtonBox::ButtonRole role) {
    for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == role) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

}  // namespace

QtDriver::QtDriver(QtBackend& backend) : m_backend(backend), m_timers(std::make_unique<QObject>()) {
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, m_timers.get(), [](QWindow* window) {
        if (window) g_keyboardSeen = true;
    });
}

QtDriver::~QtDriver() = default;

// Passes on the serial and not the wait itself, which may be over when the timer fires; play
// compares the number with the innermost wait's.
void QtDriver::waitBegan(const ModalWait& wait) {
    if (m_engaged) schedule(wait.serial);
}

void QtDriver::progressShown(QWidget& cancel) {
    if (!m_engaged) return;
    // Looks past leading callbacks without running them. For Run, Run, CancelProgress `next`
    // becomes 2 and the loop below takes three steps; for Run, Click, or for callbacks alone, the
    // queue stays as it is.
    std::size_t next = 0;
    while (next < m_steps.size() && m_steps[next].kind == Kind::Run) ++next;
    if (next == m_steps.size() || m_steps[next].kind != Kind::CancelProgress) return;
    try {
        for (std::size_t i = 0; i <= next; ++i) {
            // The step leaves the queue before its callback runs, so a callback that asks for
            // pendingSteps no longer counts it.
            UserStep step = std::move(m_steps.front());
            m_steps.pop_front();
            if (step.kind == Kind::Run && step.callback) step.callback();
        }
        QTest::mouseClick(&cancel, Qt::LeftButton);
    } catch (...) {
        m_backend.deferException(std::current_exception());
    }
}

void QtDriver::schedule(std::uint64_t serial) {
    QTimer::singleShot(0, m_timers.get(), [this, serial] { play(serial); });
}

void QtDriver::play(std::uint64_t serial) {
    // Only the innermost wait takes steps: a step scheduled for an outer one
    // waits until the inner one is over, when the outer one plays again.
    ModalWait* wait = m_backend.innermostWait();
    if (!wait || wait->serial != serial || wait->ended || m_backend.hasDeferredException()) return;
    if (awaitActivation(*wait)) return;
    try {
        if (m_steps.empty()) throw refusal::noStepLeft(describe(*wait));
        UserStep step = std::move(m_steps.front());
        m_steps.pop_front();
        perform(step, *wait);
    } catch (...) {
        m_backend.deferException(std::current_exception());
        return;
    }
    ModalWait* now = m_backend.innermostWait();
    if (now && now->serial == serial && !now->ended && !m_backend.hasDeferredException()) schedule(serial);
}

bool QtDriver::awaitActivation(const ModalWait& wait) {
    // When an alert, a file panel or a pop-up's list closes, the window
    // under it becomes active again a moment later, and with that the focus
    // returns to its field. A person waits for that before going on, and
    // clicks into the window when the window system does not hand it back;
    // so do the steps, or a print would show no field with the focus and a
    // key would go nowhere.
    QWidget* window = wait.widget;
    if (wait.kind != ModalWait::Kind::Session || !window || window->isActiveWindow()) return false;
    if (m_noKeyboard || std::exchange(m_activationGivenUp, false)) return false;
    if (m_activationAwaited == wait.serial) return true;
    // Where no window has been active yet on Wayland, the compositor may have
    // no seat, and then no window ever is: the steps give the first window a
    // moment, once, and then go on without a keyboard.
    const bool firstOnWayland = !keysReachWindows();
    if (QGuiApplication::focusWindow() == window->windowHandle()) {
        // The window system gave the window the keyboard while it was
        // hidden, and so the widgets never heard of it (Qt's offscreen
        // platform, when a window is hidden and shown again): they take it
        // now, as a click into the window would make them.
        QApplication::setActiveWindow(window);
        if (window->isActiveWindow()) return false;
    }
    m_activationAwaited = wait.serial;
    const std::uint64_t serial = wait.serial;
    auto resume = [this, serial] {
        if (m_activationAwaited != serial) return;
        m_activationAwaited = 0;
        QObject::disconnect(m_activation);
        schedule(serial);
    };
    QPointer<QWidget> watched(window);
    m_activation = QObject::connect(qApp, &QApplication::focusChanged, m_timers.get(), [watched, resume] {
        if (!watched || watched->isActiveWindow()) resume();
    });
    window->activateWindow();
    // A window system that never makes it active leaves the steps to play
    // on the window as it is, as they did before they waited.
    QTimer::singleShot(firstOnWayland ? kFirstActivationWait : kLongestActivationWait, m_timers.get(),
                       [this, serial, watched, resume] {
                           if (m_activationAwaited != serial) return;
                           if (!keysReachWindows()) m_noKeyboard = true;
                           if (watched && !watched->isActiveWindow()) m_activationGivenUp = true;
                           resume();
                       });
    return true;
}

void QtDriver::perform(const UserStep& step, ModalWait& wait) {
    if (step.kind == Kind::Run) {
        if (step.callback) step.callback();
        return;
    }
    const bool alert = step.kind == Kind::AnswerAlert;
    const bool open = step.kind == Kind::AnswerOpenPanel;
    const bool save = step.kind == Kind::AnswerSavePanel;
    if (refusal::isControlStep(step.kind)) {
        if (wait.kind != ModalWait::Kind::Session || !wait.widget) throw refusal::wrongStep(describe(wait), step);
        operateControl(step, *wait.widget);
    } else if (alert && wait.kind == ModalWait::Kind::Alert) {
        answerAlert(step, wait);
    } else if ((open && wait.kind == ModalWait::Kind::OpenPanel) || (save && wait.kind == ModalWait::Kind::SavePanel)) {
        answerFilePanel(step, wait);
    } else if (wait.kind != ModalWait::Kind::Session) {
        throw refusal::wrongStep(describe(wait), step);
    } else {
        throw refusal::nothingToAnswer(step);
    }
}

void QtDriver::operateControl(const UserStep& step, QWidget& window) {
    const QString wanted = QString::fromStdString(step.control);
    QWidget* control = window.objectName() == wanted ? &window : window.findChild<QWidget*>(wanted);
    if (!control) throw refusal::noControl(step.control, window.objectName().toStdString());
    refusal::checkControlStep(step, seen(*control, window));
    // The rules have taken the control's role for the step: the casts below
    // find what the step needs.

    switch (step.kind) {
    case Kind::ChooseItem: {
        auto* combo = qobject_cast<QComboBox*>(control);
        std::vector<std::string> titles;
        for (int i = 0; i < combo->count(); ++i) titles.push_back(combo->itemText(i).toStdString());
        choosePopupItem(*combo, refusal::itemToChoose(step, titles));
        return;
    }
    case Kind::Type: typeInto(*qobject_cast<QLineEdit*>(control), QString::fromStdString(step.text)); return;
    case Kind::Enter: pressEnterIn(*qobject_cast<QLineEdit*>(control)); return;
    case Kind::Click: QTest::mouseClick(qobject_cast<QAbstractButton*>(control), Qt::LeftButton); return;
    default: return;
    }
}

void QtDriver::answerAlert(const UserStep& step, ModalWait& wait) {
    auto* box = qobject_cast<QMessageBox*>(wait.widget.data());
    if (!box) throw UserStepError("the alert is gone");
    std::vector<int> offered;
    QAbstractButton* answering = nullptr;
    for (QAbstractButton* b : box->buttons()) {
        const QVariant result = b->property(kAlertReturnProperty);
        if (!result.isValid()) continue;
        offered.push_back(result.toInt());
        if (result.toInt() == step.result && !answering) answering = b;
    }
    refusal::checkAlertAnswer(step.result, offered);
    QTest::mouseClick(answering, Qt::LeftButton);
}

void QtDriver::answerFilePanel(const UserStep& step, ModalWait& wait) {
    auto* dialog = dynamic_cast<FilePanelDialog*>(wait.widget.data());
    if (!dialog) throw UserStepError("the file panel is gone");
    const bool open = wait.kind == ModalWait::Kind::OpenPanel;
    const FilePanelRequest& request = dialog->request();
    const std::string panel = open ? "the open panel" : "the save panel";

    if (step.result != 1) {
        QPushButton* cancel = buttonWithRole(*dialog, QDialogButtonBox::RejectRole);
        if (!cancel) throw UserStepError(panel + " has no cancel button");
        QTest::mouseClick(cancel, Qt::LeftButton);
        return;
    }
    refusal::checkFilePanelAnswer(step, request);

    QStringList typed;
    for (const std::string& p : step.paths) {
        QString path = QDir::cleanPath(QDir(dialog->directory()).absoluteFilePath(QString::fromStdString(p)));
        // Qt's dialog would answer a missing file with a message of its own,
        // which no step is there to close.
        if (open && !QFileInfo::exists(path)) refusal::checkOpenChoice(request, path.toStdString());
        typed << path;
    }
    QString text = typed.size() == 1 ? typed.front() : QStringLiteral("\"") + typed.join(QStringLiteral("\" \"")) + u'"';

    auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QPushButton* ok = buttonWithRole(*dialog, QDialogButtonBox::AcceptRole);
    if (!nameField || !ok) throw UserStepError(panel + " has no name field or no OK button");
    // The whole name arrives at once, as when pasted: Qt's dialog selects
    // whatever matches the name so far at every keystroke.
    if (keysReachWindows()) {
        nameField->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(nameField, Qt::Key_A, Qt::ControlModifier);
        QTest::sendKeyEvent(QTest::Click, nameField, Qt::Key_unknown, text, Qt::NoModifier);
    } else {
        commitInto(*nameField, text);
    }
    // When the dialog does not take the name (its OK button stays disabled,
    // or it stays open after the click), the refusal says why in the words
    // of every toolkit, and only for a reason of Qt's own in Qt's.
    auto refused = [&] {
        if (open)
            for (const QString& p : typed) refusal::checkOpenChoice(request, p.toStdString());
        return refusal::panelDoesNotTake(request.type, text.toStdString());
    };
    if (!ok->isEnabled()) throw refused();

    // Saving over a file makes Qt ask first; the step has chosen the file,
    // so the answer is yes.
    auto stepDone = std::make_shared<bool>(false);
    if (!open) {
        QPointer<FilePanelDialog> watched(dialog);
        QTimer::singleShot(0, m_timers.get(), [watched, stepDone] {
            if (*stepDone || !watched) return;
            for (QMessageBox* question : watched->findChildren<QMessageBox*>()) {
                if (!question->isVisible()) continue;
                if (QAbstractButton* yes = question->button(QMessageBox::Yes)) QTest::mouseClick(yes, Qt::LeftButton);
            }
        });
    }
    QTest::mouseClick(ok, Qt::LeftButton);
    *stepDone = true;
    if (dialog->isVisible()) throw refused();
}

}  // namespace ns::toolkit::qt

namespace ns::toolkit {

UserDriver* qtDriverOf(Backend& backend) {
    auto* qtBackend = dynamic_cast<qt::QtBackend*>(&backend);
    if (!qtBackend) return nullptr;
    // A user of another type is replaced by a new driver; an existing driver is kept, with the
    // steps still in its queue.
    auto* driver = dynamic_cast<qt::QtDriver*>(qtBackend->user());
    if (!driver) {
        auto made = std::make_unique<qt::QtDriver>(*qtBackend);
        // The pointer is taken before the move, which leaves `made` empty; from then on the
        // backend owns the driver.
        driver = made.get();
        qtBackend->setUser(std::move(made));
    }
    driver->engage();
    return driver;
}

}  // namespace ns::toolkit
