// What a toolkit backend implements. The modules never see this header's
// types directly: they use the handles of view.h and the functions of
// application.h, alert.h, panels.h and interface.h, which forward here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/result/result.h"

namespace ns::toolkit {

enum class ViewKind { Window, TextField, Button, PopUpButton, Other };

/// Called when the user operates a control (never for program changes).
using ActionHandler = std::function<void()>;

class ViewImpl {
public:
    virtual ~ViewImpl() = default;
    virtual ViewKind kind() const = 0;
    /// The object name from the interface file ("usernameField").
    virtual std::string name() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    /// Connects the control's action; an empty handler disconnects it.
    virtual void setActionHandler(ActionHandler handler) = 0;
};

class TextFieldImpl : public virtual ViewImpl {
public:
    virtual std::string stringValue() const = 0;
    virtual void setStringValue(const std::string& text) = 0;
    /// Selects the whole text and gives the field the keyboard focus.
    virtual void selectText() = 0;
    virtual bool hasKeyboardFocus() const = 0;
    /// The selected part of the text; empty when nothing is selected.
    virtual std::string selectedText() const = 0;
    /// Whether the field hides what is typed.
    virtual bool isSecure() const = 0;
    virtual bool isEditable() const = 0;
};

class ButtonImpl : public virtual ViewImpl {
public:
    virtual std::string title() const = 0;
};

class PopUpButtonImpl : public virtual ViewImpl {
public:
    virtual void removeAllItems() = 0;
    virtual void addItemWithTitle(const std::string& title) = 0;
    /// Appends `titles` in order; a toolkit may add them in one step.
    virtual void addItemsWithTitles(const std::vector<std::string>& titles) {
        for (const auto& title : titles) addItemWithTitle(title);
    }
    virtual void insertItemWithTitle(const std::string& title, int index) = 0;
    virtual void removeItemAtIndex(int index) = 0;
    /// -1 deselects; an index out of range is ignored.
    virtual void selectItemAtIndex(int index) = 0;
    /// -1 when nothing is selected.
    virtual int indexOfSelectedItem() const = 0;
    virtual int numberOfItems() const = 0;
    virtual std::string itemTitleAtIndex(int index) const = 0;
    /// The title the closed pop-up shows; it follows the selection after
    /// synchronizeTitleAndSelectedItem.
    virtual std::string displayedTitle() const = 0;
    virtual void synchronizeTitleAndSelectedItem() = 0;
};

class WindowImpl : public virtual ViewImpl {
public:
    virtual std::string title() const = 0;
    virtual bool isVisible() const = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

/// One object of a loaded interface file.
struct InterfaceObject {
    std::string name;
    std::shared_ptr<ViewImpl> view;
    /// The action the control sends ("selectLoginTemplate:"), from the file's
    /// "action" property; empty when it sends none.
    std::string action;
};

struct LoadedInterface {
    std::vector<InterfaceObject> objects;
};

struct AlertRequest {
    std::optional<std::string> title;
    std::string message;
    std::optional<std::string> defaultButton;  // absent still gives one default button
    std::optional<std::string> alternateButton;
    std::optional<std::string> otherButton;
    bool operator==(const AlertRequest&) const = default;
};

// Alert results, as the platform numbers them.
inline constexpr int kAlertDefaultReturn = 1;
inline constexpr int kAlertAlternateReturn = 0;
inline constexpr int kAlertOtherReturn = -1;

struct FilePanelRequest {
    enum class Type { Open, Save };
    Type type = Type::Open;
    std::optional<std::string> directory;
    std::optional<std::string> file;
    std::vector<std::string> types;  // open panel: allowed types; empty means any
    bool allowsMultipleSelection = false;
    bool canChooseDirectories = false;
    bool canChooseFiles = true;
    std::string requiredFileType;  // save panel
    bool operator==(const FilePanelRequest&) const = default;
};

struct FilePanelResponse {
    int result = 0;  // 1 for OK
    std::vector<std::string> paths;
};

// A backend ends a session with ns::kModalAbortCode when its window is gone
// (application.h holds the codes).

/// What the user did with a progress notice.
enum class ProgressReply { Continue, Cancel };

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string name() const = 0;

    /// Builds the controls that a Qt Designer interface file describes.
    /// An error naming the file when it cannot be read or is not a sound
    /// interface.
    virtual Result<LoadedInterface> loadInterface(const std::string& path) = 0;

    /// Shows `window` and runs a modal session on it, nested in any session
    /// already running; returns the code given to stopModalWithCode.
    virtual int runModalForWindow(WindowImpl& window) = 0;
    /// Ends the innermost modal session with `code`; ignored when none runs.
    virtual void stopModalWithCode(int code) = 0;
    virtual int modalDepth() const = 0;

    virtual int runAlert(const AlertRequest& request) = 0;
    virtual FilePanelResponse runFilePanel(const FilePanelRequest& request) = 0;

    /// A small notice while long work runs on the main thread ("Connecting
    /// to jdbc:…, 3 s") that offers Cancel, by its button and by Esc, and
    /// keeps every other window from taking input meanwhile; an empty text
    /// removes it. Answers Cancel once the user cancelled since the notice
    /// appeared, and from then on until it is removed.
    virtual ProgressReply showProgress(const std::string& text) {
        (void)text;
        return ProgressReply::Continue;
    }
    /// Lets the backend process pending events during long work.
    virtual void processEvents() {}
};

/// The backend in use. Throws std::logic_error when none is installed: the
/// program chooses its toolkit at start-up, and nothing may open a window
/// before it has.
Backend& backend();
/// Whether a backend is installed.
bool hasBackend();
/// Installs `b` as the backend; call at start-up before any interface loads.
/// Installing another (or none) first drops the record of loaded interfaces,
/// then destroys the backend installed before, so that its windows go while
/// the toolkit they belong to still runs.
void setBackend(std::unique_ptr<Backend> b);

/// Every interface file loaded through the platform since the backend was
/// installed, in the order loaded, with its objects in the order of the file.
const std::vector<LoadedInterface>& loadedInterfaces();
void noteLoadedInterface(const LoadedInterface& loaded);

/// What the user was shown, in order, whatever the backend: every alert and
/// file panel run through the platform's functions.
struct Transcript {
    std::vector<AlertRequest> alerts;
    std::vector<FilePanelRequest> panels;
    void clear() {
        alerts.clear();
        panels.clear();
    }
};
Transcript& transcript();

}  // namespace ns::toolkit
