/*
 * Starts and ends the window toolkit of a run. `start` either builds the headless backend in place
 * or loads bundles and looks up what they registered under the name "qt". Both ways hand the
 * backend over to `setBackend`, while the session keeps plain pointers to it and its driver, which
 * are good only until the destructor clears the backend.
 */
#include "host/toolkit/toolkit.h"

#include <filesystem>
#include <system_error>

#include "host/plugins.h"
#include "platform/appkit/automation/headless_driver.h"
#include "platform/appkit/toolkit/toolkit_registry.h"
#include "platform/foundation/exception.h"

namespace host {

namespace {

ns::Result<void> loadToolkitModule(const std::string& name) {
    const std::string path = (std::filesystem::path(toolkitModuleDirectory()) / (name + ".bundle")).string();
    auto loaded = loadModuleBundle(path, "toolkit module");
    if (loaded) return loaded;
    // The hint is added only when the bundle is absent; one that exists but fails to load keeps
    // its own message.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) loaded.error.message += " (this signbox-host may have been built without Qt)";
    return loaded;
}

}  // namespace

std::string toolkitModuleDirectory() { return defaultPluginDirectory(); }

ns::Result<std::unique_ptr<ToolkitSession>> ToolkitSession::start(Toolkit toolkit, bool scripted, int& argc,
                                                                  char** argv) {
    // The constructor is private, so `make_unique` could not call it.
    std::unique_ptr<ToolkitSession> session(new ToolkitSession);
    if (toolkit == Toolkit::Headless) {
        auto backend = std::make_unique<ns::toolkit::headless::HeadlessBackend>();
        // Both pointers are taken before the move below, which leaves `backend` null.
        session->m_backend = backend.get();
        session->m_driver = &ns::toolkit::headless::driverOf(*backend);
        ns::toolkit::setBackend(std::move(backend));
        return session;
    }

    if (auto loaded = loadToolkitModule("QtToolkit"); !loaded) return loaded.error;
    const ns::toolkit::ToolkitKind* kind = ns::toolkit::toolkitNamed("qt");
    if (!kind) return ns::failure("the module QtToolkit.bundle registered no toolkit named qt");
    const ns::toolkit::ToolkitAutomation* automation = nullptr;
    // The automation is found before the backend is made, so a scripted run without it fails
    // before the toolkit starts.
    if (scripted) {
        if (auto loaded = loadToolkitModule("QtAutomation"); !loaded) return loaded.error;
        automation = ns::toolkit::toolkitAutomationNamed("qt");
        if (!automation) return ns::failure("the module QtAutomation.bundle registered no automation for qt");
    }
    try {
        std::unique_ptr<ns::toolkit::Backend> backend = kind->makeBackend(argc, argv);
        session->m_backend = backend.get();
        session->m_end = kind->end;
        ns::toolkit::setBackend(std::move(backend));
    } catch (...) {
        ns::Error error = ns::failure("cannot start the Qt toolkit: " + ns::reasonOfCurrentException());
        if (kind->end) kind->end();
        return error;
    }
    if (automation) session->m_driver = automation->driverOf(*session->m_backend);
    return session;
}

ToolkitSession::~ToolkitSession() {
    // A session dropped by a failed `start` comes here too. `m_end` is empty for a headless
    // session.
    ns::toolkit::setBackend(nullptr);
    if (m_end) m_end();
}

}  // namespace host
