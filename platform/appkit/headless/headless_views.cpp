#include "platform/appkit/headless/headless_views.h"

#include <algorithm>

namespace ns::toolkit::headless {

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string enabledNote(const HeadlessView& v) { return v.isEnabled() ? std::string() : " (disabled)"; }

}  // namespace

void HeadlessView::sendAction() const {
    // Copied first: the action may reconnect or drop this very handler.
    if (ActionHandler handler = m_handler) handler();
}

std::string HeadlessView::describeState() const { return name() + enabledNote(*this); }

// The selection is reset with the text because selectedText calls substr, which throws if the
// start lies past the end, as an old offset of 6 would in "ab". The focus stays where it was.
void HeadlessTextField::setStringValue(const std::string& text) {
    m_text = text;
    m_selectionStart = m_text.size();
    m_selectionLength = 0;
}

void HeadlessTextField::selectText() {
    selectAll();
    takeFocus();
}

void HeadlessTextField::selectAll() {
    m_selectionStart = 0;
    m_selectionLength = m_text.size();
}

// A field that sits in no window, or whose window is gone, can't take the focus.
void HeadlessTextField::takeFocus() {
    if (HeadlessWindow* w = window()) w->setFocusedField(this);
}

bool HeadlessTextField::hasKeyboardFocus() const {
    HeadlessWindow* w = window();
    return w && w->focusedField() == this;
}

std::string HeadlessTextField::displayedText() const {
    if (!m_secure) return m_text;
    std::string dots;
    // Continuation bytes have the form 10xxxxxx and are skipped: "é" is C3 A9, so C3 adds a dot
    // and A9 does not.
    for (unsigned char c : m_text)
        if ((c & 0xC0) != 0x80) dots += "\u2022";  // one dot per UTF-8 character
    return dots;
}

void HeadlessTextField::typeText(const std::string& text) {
    m_text = text;
    m_selectionStart = m_text.size();
    m_selectionLength = 0;
    takeFocus();
}

std::string HeadlessTextField::describeState() const {
    // Uses the displayed text, so a secure field's content stays out of the description.
    std::string line = name() + ": " + quoted(displayedText()) + enabledNote(*this);
    if (hasKeyboardFocus()) line += m_selectionLength > 0 ? " (focus, selected)" : " (focus)";
    return line;
}

std::string HeadlessButton::describeState() const { return name() + ": [" + m_title + "]" + enabledNote(*this); }

void HeadlessPopUpButton::removeAllItems() {
    m_items.clear();
    m_selected = -1;
}

void HeadlessPopUpButton::addItemWithTitle(const std::string& title) {
    insertItemWithTitle(title, numberOfItems());
}

// An index equal to the item count appends; anything beyond is ignored. With B selected in A, B,
// C, inserting at 1 moves the selection from 1 to 2, still B. A selection cleared in a non-empty
// list stays cleared.
void HeadlessPopUpButton::insertItemWithTitle(const std::string& title, int index) {
    if (index < 0 || index > numberOfItems()) return;
    m_items.insert(m_items.begin() + index, title);
    // The first item of an empty pop-up is selected, as the closed pop-up
    // must show something; otherwise the selected item stays selected.
    if (m_selected < 0 && m_items.size() == 1)
        m_selected = 0;
    else if (m_selected >= index)
        ++m_selected;
}

// With C selected in A, B, C, removing A moves the selection from 2 to 1, still C, while removing
// C selects B. Removing the only item gives min(0, -1), so -1: no selection.
void HeadlessPopUpButton::removeItemAtIndex(int index) {
    if (index < 0 || index >= numberOfItems()) return;
    m_items.erase(m_items.begin() + index);
    if (m_selected > index) {
        --m_selected;
    } else if (m_selected == index) {
        // The item that moved into the place of the removed one, or the new
        // last item, becomes the selection.
        m_selected = std::min(index, numberOfItems() - 1);
    }
}

// Clears the selection for -1; other indexes out of range leave it unchanged.
void HeadlessPopUpButton::selectItemAtIndex(int index) {
    if (index == -1 || (index >= 0 && index < numberOfItems())) m_selected = index;
}

std::string HeadlessPopUpButton::itemTitleAtIndex(int index) const {
    // This also covers -1, so displayedTitle is empty when nothing is selected.
    if (index < 0 || index >= numberOfItems()) return {};
    return m_items[static_cast<std::size_t>(index)];
}

std::string HeadlessPopUpButton::describeState() const {
    std::string line = name() + ": ";
    for (int i = 0; i < numberOfItems(); ++i) {
        if (i) line += " | ";
        // Brackets mark the selected item, as in "size: A | [B] | C".
        line += i == m_selected ? "[" + m_items[static_cast<std::size_t>(i)] + "]" : m_items[static_cast<std::size_t>(i)];
    }
    return line + enabledNote(*this);
}

void HeadlessWindow::setFocusedField(HeadlessTextField* field) {
    if (m_focused && m_focused != field) m_focused->deselect();
    m_focused = field;
}

void HeadlessWindow::orderFront() {
    if (m_visible) return;
    m_visible = true;
    // A dialog that comes on screen gives its field the focus as Tab does:
    // the field's whole text is selected unless part of it already is.
    if (className() == "QDialog" && m_focused && m_focused->selectedText().empty()) m_focused->selectAll();
    if (auto log = m_log.lock()) log->push_back("show " + name());
}

void HeadlessWindow::orderOut() {
    if (!m_visible) return;
    m_visible = false;
    if (auto log = m_log.lock()) log->push_back("hide " + name());
}

std::shared_ptr<HeadlessView> HeadlessWindow::controlNamed(const std::string& name) const {
    // Returns the first match in file order; an empty name finds the first unnamed control.
    for (const auto& c : m_controls)
        if (c->name() == name) return c;
    return nullptr;
}

std::string HeadlessWindow::describeState() const {
    return name() + ": window " + quoted(m_title) + (m_visible ? " (shown)" : " (hidden)");
}

}  // namespace ns::toolkit::headless
