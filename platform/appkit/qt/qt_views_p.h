// The toolkit's controls on real Qt widgets. The backend keeps every loaded
// widget tree, and every control's handle, for its own life, as a window
// system keeps its windows: a control the program holds no reference to
// (a cancel button) still sends its action. A handle that outlives the
// backend answers like an absent one.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "platform/appkit/toolkit/backend.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QAbstractButton;

namespace ns::toolkit::qt {

class PopUpItems;

class QtView : public virtual ViewImpl {
public:
    QtView(QWidget* widget);
    ~QtView() override;

    std::string name() const override;
    bool isEnabled() const override;
    void setEnabled(bool enabled) override;
    void setActionHandler(ActionHandler handler) override;

    QWidget* widget() const { return m_widget.data(); }

protected:
    /// Sends the control's action; only signals that a user's operation
    /// raises lead here. An exception thrown by the action is handed to the
    /// backend, which ends the innermost modal wait and rethrows it there, so
    /// it never unwinds through Qt's event dispatch.
    void sendAction();
    bool hasAction() const { return static_cast<bool>(m_handler); }
    /// Receiver for the connections of this handle; they end with it.
    QObject* context() const { return m_context.get(); }

private:
    QPointer<QWidget> m_widget;
    ActionHandler m_handler;
    std::unique_ptr<QObject> m_context;
};

class QtOtherView final : public QtView {
public:
    using QtView::QtView;
    ViewKind kind() const override { return ViewKind::Other; }
};

/// A QLineEdit, or a QLabel, which shows text the user cannot edit.
class QtTextField final : public QtView, public TextFieldImpl {
public:
    QtTextField(QWidget* widget);
    ViewKind kind() const override { return ViewKind::TextField; }

    std::string stringValue() const override;
    void setStringValue(const std::string& text) override;
    void selectText() override;
    bool hasKeyboardFocus() const override;
    std::string selectedText() const override;
    bool isSecure() const override;
    bool isEditable() const override;

private:
    QLineEdit* lineEdit() const;
    QLabel* label() const;
    std::unique_ptr<QObject> m_returnFilter;
};

class QtButton final : public QtView, public ButtonImpl {
public:
    QtButton(QAbstractButton* button);
    ViewKind kind() const override { return ViewKind::Button; }
    std::string title() const override;
};

class QtPopUpButton final : public QtView, public PopUpButtonImpl {
public:
    QtPopUpButton(QComboBox* combo);
    ViewKind kind() const override { return ViewKind::PopUpButton; }

    void removeAllItems() override;
    void addItemWithTitle(const std::string& title) override;
    void addItemsWithTitles(const std::vector<std::string>& titles) override;
    void insertItemWithTitle(const std::string& title, int index) override;
    void removeItemAtIndex(int index) override;
    void selectItemAtIndex(int index) override;
    int indexOfSelectedItem() const override;
    int numberOfItems() const override;
    std::string itemTitleAtIndex(int index) const override;
    std::string displayedTitle() const override;
    void synchronizeTitleAndSelectedItem() override;

private:
    QComboBox* combo() const;
    /// The combo box's model of titles; null once the combo box is gone.
    PopUpItems* items() const;
};

class QtWindow final : public QtView, public WindowImpl {
public:
    QtWindow(QWidget* window);
    ViewKind kind() const override { return ViewKind::Window; }

    std::string title() const override;
    bool isVisible() const override;
    void orderFront() override;
    void orderOut() override;

private:
    bool m_placed = false;
    std::unique_ptr<QObject> m_cancelFilter;
    std::unique_ptr<QObject> m_shortcutFilter;
};

/// The title of a button as the user reads it: mnemonic markers removed.
std::string buttonTitle(const QAbstractButton& button);

/// The enabled button that cancels `window`, if any: the one whose role is
/// RejectRole in a button box of the window.
QAbstractButton* cancelButtonOf(QWidget& window);

/// Sizes `window` to its content and centres it on its screen.
void placeCentred(QWidget& window);

}  // namespace ns::toolkit::qt
