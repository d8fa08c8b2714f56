// The application object: modal sessions.
#pragma once

#include "platform/appkit/view.h"

namespace ns {

class Application {
public:
    /// Shows `window` and runs a modal session on it, nested in any session
    /// already running, until stopModalWithCode ends it; returns that code.
    /// An absent window runs no session and yields the abort code, -1001.
    int runModalForWindow(const Window& window);
    /// Ends the innermost modal session with `code`.
    void stopModalWithCode(int code);
};

/// The shared application object.
Application& NSApp();

}  // namespace ns
