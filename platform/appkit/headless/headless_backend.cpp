/*
 * Turns interface files into in-memory windows and lets a scripted user operate them. Loading
 * reads the file into a widget tree, translates its texts, then flattens the tree into one window
 * with a list of controls, which is kept for later lookup by name. Modal sessions form a stack:
 * running one pushes an entry and hands control to the user object, and a stop request marks the
 * top entry so that the user's loop can end. Sessions, alerts and file panels need a user to be
 * set beforehand, whereas progress notices work without one. The backend and its windows write to
 * one shared event log, so its order is the order of what happened on screen.
 */
#include "platform/appkit/headless/headless_backend.h"

#include <set>
#include <stdexcept>

#include "platform/appkit/headless/ui_file.h"
#include "platform/appkit/interface_texts.h"
#include "platform/appkit/toolkit/mnemonic.h"

namespace ns::toolkit::headless {

namespace {

// An absent property is neither true nor false, so each caller's choice of test sets the default:
// without "readOnly" a line edit is editable, and without "enabled" a control stays enabled.
bool isTrue(const std::optional<std::string>& v) { return v && *v == "true"; }
bool isFalse(const std::optional<std::string>& v) { return v && *v == "false"; }

// The control a widget class stands for; null for containers (group boxes,
// frames, tab pages), whose children are controls of the same window.
std::shared_ptr<HeadlessView> makeControl(const UiWidget& w) {
    const std::string text = w.property("text").value_or(std::string());
    if (w.className == "QLineEdit") {
        // Both password modes hide what is typed once the field is left.
        std::string echo = w.property("echoMode").value_or(std::string());
        bool secure = echo.find("Password") != std::string::npos;
        auto field = std::make_shared<HeadlessTextField>(w.name, w.className, !isTrue(w.property("readOnly")), secure);
        field->setStringValue(text);
        return field;
    }
    if (w.className == "QLabel") {
        auto field = std::make_shared<HeadlessTextField>(w.name, w.className, false, false);
        // A label that names a field marks its mnemonic, as a button does;
        // any other label shows its "&" as it stands.
        field->setStringValue(w.property("buddy") ? withoutMnemonicMarks(text) : text);
        return field;
    }
    if (w.className == "QComboBox") {
        auto popup = std::make_shared<HeadlessPopUpButton>(w.name, w.className);
        for (const auto& item : w.items) popup->addItemWithTitle(item);
        // This has to follow the adding of items, because the pop-up ignores an index it has no
        // item for. With three items, "2" selects the last one, "7" leaves the first selected, and
        // "-1" selects nothing.
        if (auto current = w.property("currentIndex")) {
            try {
                popup->selectItemAtIndex(std::stoi(*current));
            } catch (const std::exception&) {
                // A malformed index leaves the first item selected, as Designer would.
            }
        }
        return popup;
    }
    if (w.className == "QPushButton" || w.className == "QToolButton") {
        auto button = std::make_shared<HeadlessButton>(w.name, w.className, withoutMnemonicMarks(text));
        // Only a push button can become the default; the property is ignored on a tool button.
        button->setDefault(w.className == "QPushButton" && isTrue(w.property("default")));
        return button;
    }
    return nullptr;
}

// Puts the user's language into the texts of `w` and everything inside it,
// as Qt's loader does with the same table.
void translateTexts(UiWidget& w, const InterfaceTexts& texts) {
    for (const std::string& name : w.translatable) w.properties[name] = texts(w.properties[name]);
    // The flags run parallel to the items but may be fewer; an item without a flag keeps its text
    // untranslated.
    for (std::size_t i = 0; i < w.items.size(); ++i)
        if (i < w.translatableItems.size() && w.translatableItems[i]) w.items[i] = texts(w.items[i]);
    for (UiWidget& child : w.children) translateTexts(child, texts);
}

}  // namespace

// Walks the tree depth first, so controls end up in file order however deeply containers nest
// them. A widget that yields no control adds nothing itself, but its children join the same
// window; the children of a real control are not visited.
void HeadlessBackend::buildChildren(const UiWidget& widget, LoadedInterface& out,
                                    const std::shared_ptr<HeadlessWindow>& window) {
    for (const UiWidget& child : widget.children) {
        std::shared_ptr<HeadlessView> control = makeControl(child);
        if (!control) {
            buildChildren(child, out, window);
            continue;
        }
        if (isFalse(child.property("enabled"))) control->setEnabled(false);
        std::string action = child.property("action").value_or(std::string());
        control->setActionName(action);
        // The control refers to its window weakly while the window owns the control, so the two do
        // not keep each other alive.
        control->setWindow(window);
        window->addControl(control);
        out.objects.push_back(InterfaceObject{child.name, control, action});
    }
}

Result<LoadedInterface> HeadlessBackend::loadInterface(const std::string& path) {
    UiFile file = readUiFile(path);
    if (!file.root) return failure(file.error);
    // Translation comes before any control is built, since the controls copy their texts and
    // mnemonic marks must be stripped from the translated wording.
    translateTexts(*file.root, InterfaceTexts(path));
    const UiWidget& root = *file.root;
    auto window = std::make_shared<HeadlessWindow>(root.name, root.className,
                                                   root.property("windowTitle").value_or(std::string()));
    window->setEventLog(m_events);

    LoadedInterface loaded;
    // The window itself is the first object, with no action, so its name takes part in the
    // duplicate check below.
    loaded.objects.push_back(InterfaceObject{root.name, window, std::string()});
    buildChildren(root, loaded, window);

    // Names pair objects with the owner's references; two objects of one
    // name would leave it to chance which one the reference gets.
    std::set<std::string> seen;
    for (const InterfaceObject& object : loaded.objects) {
        // Unnamed objects may occur any number of times, as no reference can be paired with them
        // by name.
        if (object.name.empty()) continue;
        if (!seen.insert(object.name).second) return failure(path + ": two objects are named '" + object.name + "'");
    }
    // The window is registered only after the checks pass, so a failed load leaves nothing behind
    // for viewNamed or allViews to find.
    m_windows.push_back(window);
    return loaded;
}

// Blocks until the user's loop returns, then gives back the code left by stopModalWithCode, or 0
// if none was set. The window is shown first, so the log reads "show" before "begin modal session"
// when it was hidden. It is not hidden afterwards; that is left to the caller.
int HeadlessBackend::runModalForWindow(WindowImpl& windowImpl) {
    auto* window = dynamic_cast<HeadlessWindow*>(&windowImpl);
    if (!window) throw std::invalid_argument("runModalForWindow: the window was not made by the headless toolkit");

    window->orderFront();
    // The entry lives in this frame and the stack holds only its address, so it must be popped
    // before the function is left. The guard is declared after it and therefore runs before it is
    // destroyed.
    Session session{window};
    m_sessions.push_back(&session);
    m_events->push_back("begin modal session on " + window->name());
    // Whatever leaves the loop, a step that failed included, the session is
    // over and must not stay on the stack.
    struct Pop {
        std::vector<Session*>& sessions;
        ~Pop() { sessions.pop_back(); }
    } pop{m_sessions};

    // The flag is passed by reference because stopModalWithCode sets it while playSession is still
    // running. If this throws, the session is popped but no "end" event is logged.
    requireUser().playSession(*window, session.stopped);
    m_events->push_back("end modal session on " + window->name() + " with " + std::to_string(session.code));
    return session.code;
}

// Only marks the innermost session; its runModalForWindow returns once playSession does. With
// session B nested in A, a stop with code 1 makes B return 1 and leaves A running. A second call
// before B has unwound still hits B and replaces its code. Without a session nothing happens.
void HeadlessBackend::stopModalWithCode(int code) {
    if (m_sessions.empty()) return;
    Session* innermost = m_sessions.back();
    innermost->stopped = true;
    innermost->code = code;
}

int HeadlessBackend::runAlert(const AlertRequest& request) {
    // Logged before the user is asked, so the alert appears in the events even when answering it
    // throws.
    m_events->push_back("alert \"" + request.message + "\"");
    return requireUser().answerAlert(request);
}

FilePanelResponse HeadlessBackend::runFilePanel(const FilePanelRequest& request) {
    m_events->push_back(request.type == FilePanelRequest::Type::Open ? "open panel" : "save panel");
    return requireUser().answerFilePanel(request);
}

// A cancellation sticks until the notice ends. If the user cancels at "step 1", that call and a
// following "step 2" both return Cancel, and the user is not asked again; an empty text then
// clears the flag, so the next notice starts afresh.
ProgressReply HeadlessBackend::showProgress(const std::string& text) {
    m_progress = text;
    m_events->push_back(text.empty() ? std::string("progress ended") : "progress " + text);
    if (text.empty()) {
        m_progressCancelled = false;
        return ProgressReply::Continue;
    }
    if (!m_progressCancelled && m_user && m_user->takeProgressCancel()) {
        m_progressCancelled = true;
        m_events->push_back("progress cancelled");
    }
    return m_progressCancelled ? ProgressReply::Cancel : ProgressReply::Continue;
}

// Throws rather than returning null, so a wait that nobody could answer fails at once instead of
// hanging.
HeadlessUser& HeadlessBackend::requireUser() const {
    if (!m_user) throw std::logic_error("the headless toolkit waits for a user, but none was given to it");
    return *m_user;
}

// Returns a snapshot that shares ownership, so the views in it stay alive independently of the
// backend's own list.
std::vector<std::shared_ptr<HeadlessView>> HeadlessBackend::allViews() const {
    std::vector<std::shared_ptr<HeadlessView>> views;
    for (const auto& w : m_windows) {
        views.push_back(w);
        views.insert(views.end(), w->controls().begin(), w->controls().end());
    }
    return views;
}

HeadlessWindow* HeadlessBackend::modalWindow() const { return m_sessions.empty() ? nullptr : m_sessions.back()->window; }

std::shared_ptr<HeadlessView> HeadlessBackend::viewNamed(const std::string& name) const {
    if (HeadlessWindow* modal = modalWindow()) {
        // Only the modal window's controls are tried here; its own name is matched in the loop
        // below. A miss is not final, as the search goes on through all windows.
        if (auto c = modal->controlNamed(name)) return c;
    }
    // Going backwards makes the newest window win when the same interface was loaded more than
    // once.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if ((*it)->name() == name) return *it;
        if (auto c = (*it)->controlNamed(name)) return c;
    }
    return nullptr;
}

}  // namespace ns::toolkit::headless
