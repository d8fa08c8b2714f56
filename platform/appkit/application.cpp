#include "platform/appkit/application.h"

#include "platform/appkit/view.h"

namespace ns {

int Application::runModalForWindow(const Window& window) {
    toolkit::WindowImpl* impl = window.windowImpl();
    // Nothing can be shown, so nothing can be confirmed: the caller sees the
    // same code as a cancel.
    if (!impl) return kModalAbortCode;
    return toolkit::backend().runModalForWindow(*impl);
}

void Application::stopModalWithCode(int code) { toolkit::backend().stopModalWithCode(code); }

Application& NSApp() {
    static Application app;
    return app;
}

}  // namespace ns
