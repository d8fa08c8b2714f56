#include "platform/appkit/qt/qt_views_p.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShortcutEvent>

#include <cstdio>
#include <limits>

#include "platform/appkit/qt/qt_backend_p.h"
#include "platform/appkit/qt/qt_popup_items_p.h"

namespace ns::toolkit::qt {

namespace {

QString toQt(const std::string& text) { return QString::fromStdString(text); }
std::string fromQt(const QString& text) { return text.toStdString(); }

/// Hands Enter in a field with an action to that action alone. Qt would let
/// the key travel on to the dialog, which presses its default button; a field
/// that answers Enter itself must not also confirm the window.
class ReturnFilter final : public QObject {
public:
    explicit ReturnFilter(std::function<bool()> send) : m_send(std::move(send)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        return m_send();
    }

private:
    std::function<bool()> m_send;
};

/// Turns Esc and the window's close button, during a modal session, into
/// what the cancel button does. Qt's dialogs would otherwise just hide,
/// leaving the session running on a window nobody can see.
class CancelFilter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWidget*>(watched);
        QtBackend* backend = QtBackend::current();
        if (!window || !backend || !backend->isSessionWindow(window)) return false;
        bool escape = event->type() == QEvent::KeyPress &&
                      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
        if (!escape && event->type() != QEvent::Close) return false;
        event->ignore();
        if (QAbstractButton* cancel = cancelButtonOf(*window)) {
            cancel->click();
        } else {
            ModalWait* wait = backend->innermostWait();
            if (wait && wait->kind == ModalWait::Kind::Session && wait->widget == window) {
                backend->stopModalWithCode(kModalAbortCode);
            }
        }
        return true;
    }
};

/// Presses a button the moment its shortcut (Esc, a mnemonic) is typed. Qt
/// would animate the press and send the click a tenth of a second later,
/// when whatever the key was meant to end may already have moved on.
class ShortcutFilter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Shortcut) return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || static_cast<QShortcutEvent*>(event)->isAmbiguous()) return false;
        if (button->isEnabled()) button->click();
        return true;
    }
};

}  // namespace

// QtView

QtView::QtView(QWidget* widget)
    : m_widget(widget), m_context(std::make_unique<QObject>()) {}

QtView::~QtView() = default;

std::string QtView::name() const { return m_widget ? fromQt(m_widget->objectName()) : std::string(); }

bool QtView::isEnabled() const { return m_widget && m_widget->isEnabled(); }

void QtView::setEnabled(bool enabled) {
    if (m_widget) m_widget->setEnabled(enabled);
}

void QtView::setActionHandler(ActionHandler handler) { m_handler = std::move(handler); }

void QtView::sendAction() {
    if (!m_handler) return;
    // A copy: the action may replace this control's handler while it runs.
    ActionHandler handler = m_handler;
    try {
        handler();
    } catch (...) {
        if (QtBackend* backend = QtBackend::current()) {
            backend->deferException(std::current_exception());
        } else {
            std::fprintf(stderr, "qt: an action raised an exception with no backend to report it\n");
        }
    }
}

// QtTextField

namespace {
constexpr int kQtDefaultMaxLength = 32767;
}  // namespace

QtTextField::QtTextField(QWidget* widget) : QtView(widget) {
    if (QLabel* l = label()) {
        // A label shows the program's text as it stands, never as markup.
        l->setTextFormat(Qt::PlainText);
    }
    if (QLineEdit* edit = lineEdit()) {
        // A field keeps whatever text it is given, as the headless toolkit
        // does: Qt would cut it at 32,767 characters, its default limit,
        // and a long subname or class path would come back changed.
        if (edit->maxLength() == kQtDefaultMaxLength) edit->setMaxLength(std::numeric_limits<int>::max());
        m_returnFilter = std::make_unique<ReturnFilter>([this] {
            if (!hasAction()) return false;
            sendAction();
            return true;
        });
        edit->installEventFilter(m_returnFilter.get());
    }
}

QLineEdit* QtTextField::lineEdit() const { return qobject_cast<QLineEdit*>(widget()); }
QLabel* QtTextField::label() const { return qobject_cast<QLabel*>(widget()); }

std::string QtTextField::stringValue() const {
    if (QLineEdit* e = lineEdit()) return fromQt(e->text());
    if (QLabel* l = label()) return fromQt(l->text());
    return {};
}

void QtTextField::setStringValue(const std::string& text) {
    if (QLineEdit* e = lineEdit()) e->setText(toQt(text));
    else if (QLabel* l = label()) l->setText(toQt(text));
}

void QtTextField::selectText() {
    QLineEdit* e = lineEdit();
    if (!e) return;
    e->setFocus(Qt::OtherFocusReason);
    e->selectAll();
}

bool QtTextField::hasKeyboardFocus() const {
    // The field that takes the keys once its window is in front, whether or
    // not the window is active right now.
    QWidget* w = widget();
    return w && w->window()->focusWidget() == w;
}

std::string QtTextField::selectedText() const {
    if (QLineEdit* e = lineEdit()) return fromQt(e->selectedText());
    if (QLabel* l = label()) return fromQt(l->selectedText());
    return {};
}

bool QtTextField::isSecure() const {
    QLineEdit* e = lineEdit();
    return e && e->echoMode() != QLineEdit::Normal;
}

bool QtTextField::isEditable() const {
    QLineEdit* e = lineEdit();
    return e && !e->isReadOnly();
}

// QtButton

QtButton::QtButton(QAbstractButton* button) : QtView(button) {
    // A click leaves the keyboard focus where it was, as on the headless
    // toolkit: after Choose…, Export… or a failed Connect the user types on
    // in the field they were in. Tab still reaches every button.
    button->setFocusPolicy(Qt::TabFocus);
    QObject::connect(button, &QAbstractButton::clicked, context(), [this] { sendAction(); });
}

std::string buttonTitle(const QAbstractButton& button) {
    const QString text = button.text();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return fromQt(out);
}

std::string QtButton::title() const {
    auto* b = qobject_cast<QAbstractButton*>(widget());
    return b ? buttonTitle(*b) : std::string();
}

// QtPopUpButton

namespace {

// Wide enough for a template name such as "PostgreSQL on localhost".
constexpr int kPopUpMinimumCharacters = 24;

}  // namespace

QtPopUpButton::QtPopUpButton(QComboBox* combo) : QtView(combo) {
    // A pop-up button keeps the width its layout gives it, as in AppKit. Qt's
    // default sizing measures the text of every item, which at 10,000 items
    // is most of the panel's start-up and repeats on every rebuild of the
    // list; a minimum length in characters needs no item at all.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(kPopUpMinimumCharacters);
    // The items the interface file gave move to a model of plain titles;
    // the combo box frees its own model, and the selection is kept.
    std::vector<std::string> titles;
    titles.reserve(static_cast<std::size_t>(combo->count()));
    for (int i = 0; i < combo->count(); ++i) titles.push_back(fromQt(combo->itemText(i)));
    const int selected = combo->currentIndex();
    combo->setModel(new PopUpItems(std::move(titles), combo));
    combo->setCurrentIndex(selected);
    // `activated` comes only from the user's choice, also of the item already
    // selected; the program's changes raise `currentIndexChanged` alone.
    QObject::connect(combo, &QComboBox::activated, context(), [this] { sendAction(); });
}

QComboBox* QtPopUpButton::combo() const { return qobject_cast<QComboBox*>(widget()); }

PopUpItems* QtPopUpButton::items() const {
    QComboBox* c = combo();
    return c ? dynamic_cast<PopUpItems*>(c->model()) : nullptr;
}

void QtPopUpButton::removeAllItems() {
    if (QComboBox* c = combo()) c->clear();
}

void QtPopUpButton::addItemWithTitle(const std::string& title) {
    if (PopUpItems* m = items()) m->insertTitles(m->rowCount(), {title});
}

void QtPopUpButton::addItemsWithTitles(const std::vector<std::string>& titles) {
    // One insertion into the model instead of one per item, each of which
    // would tell the view and the combo box about one more row.
    if (PopUpItems* m = items()) m->insertTitles(m->rowCount(), titles);
}

void QtPopUpButton::insertItemWithTitle(const std::string& title, int index) {
    PopUpItems* m = items();
    if (!m || index < 0 || index > m->rowCount()) return;
    m->insertTitles(index, {title});
}

void QtPopUpButton::removeItemAtIndex(int index) {
    QComboBox* c = combo();
    if (c && index >= 0 && index < c->count()) c->removeItem(index);
}

void QtPopUpButton::selectItemAtIndex(int index) {
    QComboBox* c = combo();
    if (!c || index < -1 || index >= c->count()) return;
    c->setCurrentIndex(index);
}

int QtPopUpButton::indexOfSelectedItem() const {
    QComboBox* c = combo();
    return c ? c->currentIndex() : -1;
}

int QtPopUpButton::numberOfItems() const {
    QComboBox* c = combo();
    return c ? c->count() : 0;
}

std::string QtPopUpButton::itemTitleAtIndex(int index) const {
    PopUpItems* m = items();
    if (!m || index < 0 || index >= m->rowCount()) return {};
    return m->title(index);
}

std::string QtPopUpButton::displayedTitle() const {
    QComboBox* c = combo();
    return c ? fromQt(c->currentText()) : std::string();
}

void QtPopUpButton::synchronizeTitleAndSelectedItem() {
    // A combo box always shows its current item; a repaint is all it takes.
    if (QComboBox* c = combo()) c->update();
}

// QtWindow

QtWindow::QtWindow(QWidget* window)
    : QtView(window),
      m_cancelFilter(std::make_unique<CancelFilter>()),
      m_shortcutFilter(std::make_unique<ShortcutFilter>()) {
    window->installEventFilter(m_cancelFilter.get());
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) b->installEventFilter(m_shortcutFilter.get());
}

std::string QtWindow::title() const { return widget() ? fromQt(widget()->windowTitle()) : std::string(); }

bool QtWindow::isVisible() const { return widget() && widget()->isVisible(); }

void QtWindow::orderFront() {
    QWidget* w = widget();
    if (!w) return;
    // Placed once: later the window stays where the user moved it.
    if (!m_placed) {
        placeCentred(*w);
        m_placed = true;
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void QtWindow::orderOut() {
    if (QWidget* w = widget()) w->hide();
}

QAbstractButton* cancelButtonOf(QWidget& window) {
    const QKeySequence escape(Qt::Key_Escape);
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        if (b->shortcut() == escape && b->isEnabled() && b->isVisibleTo(&window)) return b;
    }
    return nullptr;
}

void placeCentred(QWidget& window) {
    window.ensurePolished();
    window.adjustSize();
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    QRect frame(QPoint(), window.size());
    frame.moveCenter(available.center());
    window.move(frame.topLeft().x() < available.left() ? available.left() : frame.left(),
                frame.top() < available.top() ? available.top() : frame.top());
}

}  // namespace ns::toolkit::qt
