// The in-memory windows and controls of the headless toolkit. They hold what
// a user would see (texts, selection, enabled states, focus, visibility) and
// send their action only when the driver plays a user operating them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/toolkit/backend.h"

namespace ns::toolkit::headless {

class HeadlessWindow;

class HeadlessView : public virtual ViewImpl {
public:
    HeadlessView(std::string name, std::string className) : m_name(std::move(name)), m_className(std::move(className)) {}

    std::string name() const override { return m_name; }
    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    void setActionHandler(ActionHandler handler) override { m_handler = std::move(handler); }

    /// The widget class in the interface file ("QLineEdit").
    const std::string& className() const { return m_className; }
    /// The action named in the interface file, empty when none.
    const std::string& actionName() const { return m_actionName; }
    void setActionName(std::string action) { m_actionName = std::move(action); }
    bool hasActionHandler() const { return static_cast<bool>(m_handler); }
    /// Sends the control's action, as a user operating it does; nothing when
    /// none is connected.
    void sendAction() const;

    /// The window the control sits in; null for a window itself.
    HeadlessWindow* window() const { return m_window.lock().get(); }
    void setWindow(const std::shared_ptr<HeadlessWindow>& window) { m_window = window; }

    /// One line of what the user sees, for scripted use ("nameField: 'abc'").
    virtual std::string describeState() const;

private:
    std::string m_name;
    std::string m_className;
    std::string m_actionName;
    bool m_enabled = true;
    ActionHandler m_handler;
    std::weak_ptr<HeadlessWindow> m_window;
};

class HeadlessTextField : public TextFieldImpl, public HeadlessView {
public:
    HeadlessTextField(std::string name, std::string className, bool editable, bool secure)
        : HeadlessView(std::move(name), std::move(className)), m_editable(editable), m_secure(secure) {}

    ViewKind kind() const override { return ViewKind::TextField; }
    std::string stringValue() const override { return m_text; }
    void setStringValue(const std::string& text) override;
    void selectText() override;
    bool hasKeyboardFocus() const override;
    std::string selectedText() const override { return m_text.substr(m_selectionStart, m_selectionLength); }
    bool isSecure() const override { return m_secure; }
    bool isEditable() const override { return m_editable; }

    /// What the field shows: its text, or one dot per character when it hides
    /// what is typed.
    std::string displayedText() const;
    /// Replaces the text as typing does: the field gets the focus and the
    /// caret ends up after the text, with nothing selected.
    void typeText(const std::string& text);
    /// Gives the field the keyboard focus of its window, leaving the selection.
    void takeFocus();
    /// Selects the whole text, leaving the focus where it is.
    void selectAll();
    /// Selects nothing, leaving the caret where the selection began.
    void deselect() { m_selectionLength = 0; }
    std::string describeState() const override;

private:
    std::string m_text;
    std::size_t m_selectionStart = 0;
    std::size_t m_selectionLength = 0;
    bool m_editable;
    bool m_secure;
};

class HeadlessButton : public ButtonImpl, public HeadlessView {
public:
    HeadlessButton(std::string name, std::string className, std::string title)
        : HeadlessView(std::move(name), std::move(className)), m_title(std::move(title)) {}
    ViewKind kind() const override { return ViewKind::Button; }
    std::string title() const override { return m_title; }
    std::string describeState() const override;

    /// Whether the button is its window's default one, which Enter presses
    /// in a field that has no action of its own.
    bool isDefault() const { return m_default; }
    void setDefault(bool isDefault) { m_default = isDefault; }

private:
    std::string m_title;
    bool m_default = false;
};

class HeadlessPopUpButton : public PopUpButtonImpl, public HeadlessView {
public:
    using HeadlessView::HeadlessView;

    ViewKind kind() const override { return ViewKind::PopUpButton; }
    void removeAllItems() override;
    void addItemWithTitle(const std::string& title) override;
    void insertItemWithTitle(const std::string& title, int index) override;
    void removeItemAtIndex(int index) override;
    void selectItemAtIndex(int index) override;
    int indexOfSelectedItem() const override { return m_selected; }
    int numberOfItems() const override { return static_cast<int>(m_items.size()); }
    std::string itemTitleAtIndex(int index) const override;
    std::string displayedTitle() const override { return itemTitleAtIndex(m_selected); }
    void synchronizeTitleAndSelectedItem() override {}
    std::string describeState() const override;

private:
    std::vector<std::string> m_items;
    int m_selected = -1;
};

class HeadlessWindow : public WindowImpl, public HeadlessView {
public:
    HeadlessWindow(std::string name, std::string className, std::string title)
        : HeadlessView(std::move(name), std::move(className)), m_title(std::move(title)) {}

    ViewKind kind() const override { return ViewKind::Window; }
    std::string title() const override { return m_title; }
    bool isVisible() const override { return m_visible; }
    void orderFront() override;
    void orderOut() override;
    /// Where showing and hiding the window are noted ("show jdbcPanel").
    void setEventLog(std::weak_ptr<std::vector<std::string>> log) { m_log = std::move(log); }

    /// Every control of the window, in the order of the interface file.
    const std::vector<std::shared_ptr<HeadlessView>>& controls() const { return m_controls; }
    void addControl(std::shared_ptr<HeadlessView> control) { m_controls.push_back(std::move(control)); }
    /// The control named `name`; null when the window has none.
    std::shared_ptr<HeadlessView> controlNamed(const std::string& name) const;

    const HeadlessTextField* focusedField() const { return m_focused; }
    /// Moves the keyboard focus to `field`. The field that loses it loses its
    /// selection too, as a text field does when the focus moves on within
    /// its window.
    void setFocusedField(HeadlessTextField* field);
    std::string describeState() const override;

private:
    std::string m_title;
    bool m_visible = false;
    std::weak_ptr<std::vector<std::string>> m_log;
    std::vector<std::shared_ptr<HeadlessView>> m_controls;
    // The window owns its controls, so a focused field never outlives it.
    HeadlessTextField* m_focused = nullptr;
};

}  // namespace ns::toolkit::headless
