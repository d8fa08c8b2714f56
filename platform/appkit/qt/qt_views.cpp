#include "platform/appkit/qt/qt_views_p.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWindow>
#include <QShortcutEvent>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/appkit/qt/qt_backend_p.h"
#include "platform/appkit/qt/qt_popup_items_p.h"
#include "platform/appkit/toolkit/mnemonic.h"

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
    if (QLabel* l = label()) {
        // A label that names a field shows its mnemonic underlined, not its "&".
        return l->buddy() ? withoutMnemonicMarks(fromQt(l->text())) : fromQt(l->text());
    }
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

std::string buttonTitle(const QAbstractButton& button) { return withoutMnemonicMarks(fromQt(button.text())); }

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
    const bool placing = !m_placed;
    if (placing) {
        placeCentred(*w);
        m_placed = true;
    }
    w->show();
    // Shown, the controls take their final style and may ask for a few
    // pixels more than they did hidden; the form must not scroll for that.
    if (placing) placeCentred(*w);
    w->raise();
    w->activateWindow();
}

void QtWindow::orderOut() {
    if (QWidget* w = widget()) w->hide();
}

QAbstractButton* cancelButtonOf(QWidget& window) {
    // Found by its role, not by a shortcut: a button whose shortcut is Esc
    // would take the key from a pop-up's open list, and the whole panel
    // would be cancelled where the user meant to close the list.
    for (QDialogButtonBox* box : window.findChildren<QDialogButtonBox*>()) {
        if (box->window() != &window) continue;
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::RejectRole && b->isEnabled() && b->isVisibleTo(&window))
                return b;
    }
    return nullptr;
}

// How much more room the window's scroll areas need to show what they hold
// whole, as laid out at the window's present size.
QSize scrolledAway(QWidget& window) {
    // Laid out again at the present size: a hidden window's layout keeps the
    // geometry of its last activation until it is shown.
    if (QLayout* layout = window.layout()) {
        layout->invalidate();
        layout->activate();
    }
    QSize lacking(0, 0);
    for (QScrollArea* area : window.findChildren<QScrollArea*>()) {
        QWidget* content = area->widget();
        if (!content || area->window() != &window || !area->isVisibleTo(&window)) continue;
        const int frame = 2 * area->frameWidth();
        const QSize wanted = content->sizeHint().expandedTo(content->minimumSizeHint()) + QSize(frame, frame);
        lacking = lacking.expandedTo(wanted - area->size());
    }
    return lacking;
}

void placeCentred(QWidget& window) {
    window.ensurePolished();
    window.adjustSize();
    // A scroll area asks for no more than a share of what it holds; the
    // window grows by the rest, so that the content shows whole wherever the
    // screen has room for it.
    QSize size = window.size() + scrolledAway(window);
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window.resize(size);
        return;
    }
    const QRect available = screen->availableGeometry();
    // The window manager's frame goes around the window; before the window
    // was first shown its size is not known, and a title bar is kept free.
    QMargins frame = window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
    const bool frameKnown = !frame.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen");
    if (!frameKnown) frame.setTop(window.style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const QSize room(available.width() - frame.left() - frame.right(), available.height() - frame.top() - frame.bottom());
    // Larger than the screen, the window takes what there is: its form
    // scrolls, and the buttons below it stay in sight.
    size = size.boundedTo(room).expandedTo(window.minimumSize());
    window.resize(size);
    // Laid out at its new width, the form may ask for a little more height.
    if (const QSize more = scrolledAway(window); more.width() > 0 || more.height() > 0) {
        size = (size + more.expandedTo(QSize(0, 0))).boundedTo(room);
        window.resize(size);
    }
    // A form that still scrolls up and down needs the width of its scroll
    // bar besides, or it would scroll sideways too.
    if (scrolledAway(window).height() > 0) {
        size.rwidth() += window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &window);
        window.resize(size.boundedTo(room));
    }
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(available.center());
    const int left = std::max(outer.left(), available.left());
    const int top = std::max(outer.top(), available.top());
    // Qt places a window whose frame it does not know yet by its inside;
    // the window manager then puts the title bar above that.
    window.move(left, frameKnown ? top : top + frame.top());
}

}  // namespace ns::toolkit::qt
