// Handles to the toolkit's windows and controls. A default-made handle is
// absent: every operation on it has no effect and yields zero, false or the
// empty text, so code written against interface references never needs an
// `if` for a reference the interface file did not fill.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/toolkit/backend.h"
#include "platform/values/value.h"

namespace ns {

class View {
public:
    View() = default;
    explicit View(std::shared_ptr<toolkit::ViewImpl> impl) : m_impl(std::move(impl)) {}

    bool isAbsent() const { return !m_impl; }
    explicit operator bool() const { return m_impl != nullptr; }
    std::string name() const { return m_impl ? m_impl->name() : std::string(); }
    const std::shared_ptr<toolkit::ViewImpl>& impl() const { return m_impl; }
    bool operator==(const View& other) const { return m_impl == other.m_impl; }

protected:
    std::shared_ptr<toolkit::ViewImpl> m_impl;
};

/// Narrows `view` to `T`'s implementation; absent when it is of another kind.
template <class Impl>
std::shared_ptr<Impl> viewAs(const View& view) {
    return std::dynamic_pointer_cast<Impl>(view.impl());
}

class Control : public View {
public:
    using View::View;
    bool isEnabled() const { return m_impl ? m_impl->isEnabled() : false; }
    void setEnabled(bool enabled) const {
        if (m_impl) m_impl->setEnabled(enabled);
    }
};

class TextField : public Control {
public:
    TextField() = default;
    explicit TextField(const View& view) : Control(viewAs<toolkit::TextFieldImpl>(view)) {}

    std::string stringValue() const { return f() ? f()->stringValue() : std::string(); }
    void setStringValue(std::string_view text) const {
        if (f()) f()->setStringValue(std::string(text));
    }
    /// Shows a value of any kind: a string as it stands, no value as the
    /// empty text, a number as its digits, other kinds by their description.
    void setObjectValue(const Value& value) const;
    void selectText() const {
        if (f()) f()->selectText();
    }
    bool hasKeyboardFocus() const { return f() ? f()->hasKeyboardFocus() : false; }
    std::string selectedText() const { return f() ? f()->selectedText() : std::string(); }
    bool isSecure() const { return f() ? f()->isSecure() : false; }

private:
    toolkit::TextFieldImpl* f() const { return dynamic_cast<toolkit::TextFieldImpl*>(m_impl.get()); }
};

class Button : public Control {
public:
    Button() = default;
    explicit Button(const View& view) : Control(viewAs<toolkit::ButtonImpl>(view)) {}
    std::string title() const { return b() ? b()->title() : std::string(); }

private:
    toolkit::ButtonImpl* b() const { return dynamic_cast<toolkit::ButtonImpl*>(m_impl.get()); }
};

class PopUpButton : public Control {
public:
    PopUpButton() = default;
    explicit PopUpButton(const View& view) : Control(viewAs<toolkit::PopUpButtonImpl>(view)) {}

    void removeAllItems() const;
    /// Appends the titles in list order.
    void addItemsWithTitles(const std::vector<std::string>& titles) const;
    void addItemWithTitle(std::string_view title) const;
    void insertItemWithTitle(std::string_view title, int index) const;
    void removeItemAtIndex(int index) const;
    void selectItemAtIndex(int index) const;
    /// Selects the first item with that title; nothing changes when none has it.
    void selectItemWithTitle(std::string_view title) const;
    void synchronizeTitleAndSelectedItem() const;
    /// Counted from 0; -1 when nothing is selected; 0 for an absent pop-up.
    int indexOfSelectedItem() const;
    /// The selected item's title; empty when nothing is selected.
    std::string titleOfSelectedItem() const;
    /// The selected item's title, as callers of `title` read it.
    std::string title() const { return titleOfSelectedItem(); }
    int numberOfItems() const;
    std::vector<std::string> itemTitles() const;
    std::string itemTitleAtIndex(int index) const;
    /// What the closed pop-up shows.
    std::string displayedTitle() const;

private:
    toolkit::PopUpButtonImpl* p() const { return dynamic_cast<toolkit::PopUpButtonImpl*>(m_impl.get()); }
};

class Window : public View {
public:
    Window() = default;
    explicit Window(const View& view) : View(viewAs<toolkit::WindowImpl>(view)) {}

    std::string title() const { return w() ? w()->title() : std::string(); }
    bool isVisible() const { return w() ? w()->isVisible() : false; }
    void makeKeyAndOrderFront() const {
        if (w()) w()->orderFront();
    }
    /// Hides the window (`orderOut:`).
    void orderOut() const {
        if (w()) w()->orderOut();
    }
    toolkit::WindowImpl* windowImpl() const { return w(); }

private:
    toolkit::WindowImpl* w() const { return dynamic_cast<toolkit::WindowImpl*>(m_impl.get()); }
};

}  // namespace ns
