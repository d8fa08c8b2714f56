// The application object: modal sessions.
#pragma once

namespace ns {

class Window;

/// The codes that end a modal session and that the framework gives a
/// meaning. stopModalWithCode takes any code; these two are the ones a panel
/// sends to say "go on with what the user confirmed" and "give up".
inline constexpr int kModalContinueCode = -1002;
/// Also what a session run on an absent window yields: nothing was shown and
/// nothing could be confirmed.
inline constexpr int kModalAbortCode = -1001;

class Application {
public:
    /// Shows `window` and runs a modal session on it, nested in any session
    /// already running, until stopModalWithCode ends it; returns that code.
    /// An absent window runs no session and yields kModalAbortCode.
    int runModalForWindow(const Window& window);
    /// Ends the innermost modal session with `code`.
    void stopModalWithCode(int code);
};

/// The shared application object.
Application& NSApp();

}  // namespace ns
