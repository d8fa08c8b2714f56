/*
 * Takes a snapshot of the panel as property-list text. It is gathered afresh on each call from the
 * loaded interfaces, the transcript and the backend, and nothing is kept here between calls. The
 * windows come from one walk over the interface objects, in which file order alone decides the
 * window a control belongs to. Alerts and file panels are turned into dictionaries one by one, in
 * the order the transcript holds them, and panelState puts the parts together under fixed keys.
 */
#include "host/panel_state.h"

#include "platform/appkit/toolkit/backend.h"
#include "platform/plist/plist.h"

namespace host {

namespace {

using namespace ns::toolkit;

ns::Value yesNo(bool flag) { return ns::Value(flag ? "YES" : "NO"); }

ns::Value textArray(const std::vector<std::string>& items) {
    ns::Array array;
    for (const auto& item : items) array.emplace_back(item);
    return ns::Value(std::move(array));
}

// A missing value leaves its key out rather than storing an empty string, so a reader can tell "no
// title" from "a title that is empty".
void setOptional(ns::Dictionary& d, const std::optional<std::string>& value, std::string_view key) {
    if (value) d.setObject(ns::Value(*value), key);
}

// What a field shows: its text, or one dot per character when it hides it.
std::string displayedText(const TextFieldImpl& field) {
    std::string text = field.stringValue();
    if (!field.isSecure()) return text;
    std::string dots;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so "é" (C3 A9)
    // gives one dot, not two. The count is of code points: a combining accent gets a dot of its
    // own.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) dots += "\u2022";
    return dots;
}

// Needs an object that has a view, which windowsState checks before calling. The first cast that
// fits decides the kind, so reordering the branches could change what a view of several of these
// types is reported as.
ns::Dictionary controlState(const InterfaceObject& object) {
    ns::Dictionary d;
    const ViewImpl& view = *object.view;
    if (auto field = dynamic_cast<const TextFieldImpl*>(&view)) {
        d.setObject("textField", "kind");
        d.setObject(displayedText(*field), "text");
        // A secure field's selection would give its text away.
        if (!field->isSecure()) d.setObject(field->selectedText(), "selectedText");
        d.setObject(yesNo(field->isEditable()), "editable");
        d.setObject(yesNo(field->isSecure()), "secure");
        d.setObject(yesNo(field->hasKeyboardFocus()), "focus");
    } else if (auto popup = dynamic_cast<const PopUpButtonImpl*>(&view)) {
        std::vector<std::string> items;
        for (int i = 0; i < popup->numberOfItems(); ++i) items.push_back(popup->itemTitleAtIndex(i));
        d.setObject("popUpButton", "kind");
        d.setObject(textArray(items), "items");
        d.setObject(std::to_string(popup->indexOfSelectedItem()), "selectedIndex");
        d.setObject(popup->displayedTitle(), "title");
    } else if (auto button = dynamic_cast<const ButtonImpl*>(&view)) {
        d.setObject("button", "kind");
        d.setObject(button->title(), "title");
    } else {
        d.setObject("other", "kind");
    }
    d.setObject(yesNo(view.isEnabled()), "enabled");
    // The key is present only when the control has an action.
    if (!object.action.empty()) d.setObject(object.action, "action");
    return d;
}

// The windows of every loaded interface file, each with the controls that
// follow it in its file.
ns::Dictionary windowsState() {
    ns::Dictionary windows;
    for (const LoadedInterface& loaded : loadedInterfaces()) {
        const WindowImpl* window = nullptr;
        std::string windowName;
        ns::Dictionary controls;
        std::string focus;
        // Files the window gathered so far under its name, then clears the controls and focus for
        // the next one. The controls have been moved from, so they must be given a new value
        // before reuse. Before the first window it does nothing.
        auto close = [&] {
            if (!window) return;
            ns::Dictionary d;
            d.setObject(window->title(), "title");
            d.setObject(yesNo(window->isVisible()), "visible");
            d.setObject(focus, "focus");
            d.setObject(std::move(controls), "controls");
            windows.setObject(std::move(d), windowName);
            controls = ns::Dictionary();
            focus.clear();
        };
        // Objects W1, a, b, W2, c give W1 the controls a and b, and W2 the control c.
        for (const InterfaceObject& object : loaded.objects) {
            if (!object.view) continue;
            // Both tests are needed: a WindowImpl whose kind is not Window starts no new entry and
            // is listed below as a control of the window before it.
            if (auto w = dynamic_cast<const WindowImpl*>(object.view.get()); w && object.view->kind() == ViewKind::Window) {
                close();
                window = w;
                windowName = object.name;
                continue;
            }
            // A control that comes before the first window of its file has no entry to go into and
            // is left out.
            if (!window) continue;
            // The first text field with the keyboard focus names the window's focus; it stays an
            // empty string when there is none.
            if (auto field = dynamic_cast<const TextFieldImpl*>(object.view.get());
                field && focus.empty() && field->hasKeyboardFocus())
                focus = object.name;
            controls.setObject(controlState(object), object.name);
        }
        // No further window follows the last one to file it, so it is done here.
        close();
    }
    return windows;
}

ns::Dictionary alertState(const AlertRequest& alert) {
    ns::Dictionary d;
    setOptional(d, alert.title, "title");
    d.setObject(alert.message, "message");
    setOptional(d, alert.defaultButton, "defaultButton");
    setOptional(d, alert.alternateButton, "alternateButton");
    setOptional(d, alert.otherButton, "otherButton");
    return d;
}

ns::Dictionary panelRequestState(const FilePanelRequest& panel) {
    ns::Dictionary d;
    // Whatever is not Open is described as a save panel.
    const bool open = panel.type == FilePanelRequest::Type::Open;
    d.setObject(open ? "open" : "save", "type");
    setOptional(d, panel.directory, "directory");
    setOptional(d, panel.file, "file");
    if (open) {
        d.setObject(textArray(panel.types), "types");
        d.setObject(yesNo(panel.allowsMultipleSelection), "allowsMultipleSelection");
        d.setObject(yesNo(panel.canChooseDirectories), "canChooseDirectories");
        d.setObject(yesNo(panel.canChooseFiles), "canChooseFiles");
    } else {
        d.setObject(panel.requiredFileType, "requiredFileType");
    }
    return d;
}

}  // namespace

ns::Dictionary panelState(const Backend& backend) {
    ns::Dictionary windows = windowsState();

    ns::Array alerts;
    for (const auto& alert : transcript().alerts) alerts.emplace_back(alertState(alert));
    ns::Array panels;
    for (const auto& panel : transcript().panels) panels.emplace_back(panelRequestState(panel));

    ns::Dictionary state;
    state.setObject(std::move(windows), "windows");
    state.setObject(std::to_string(backend.modalDepth()), "modalDepth");
    state.setObject(std::move(alerts), "alerts");
    state.setObject(std::move(panels), "panels");
    return state;
}

}  // namespace host
