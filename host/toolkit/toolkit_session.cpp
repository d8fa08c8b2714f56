#include "host/toolkit/toolkit.h"

#include <filesystem>
#include <system_error>

#include "host/plugins.h"
#include "platform/appkit/automation/headless_driver.h"
#include "platform/appkit/toolkit/toolkit_registry.h"
#include "platform/foundation/exception.h"

namespace host {

namespace {

bool loadToolkitModule(const std::string& name, std::string& error) {
    const std::string path = (std::filesystem::path(toolkitModuleDirectory()) / (name + ".bundle")).string();
    if (loadModuleBundle(path, "toolkit module", error)) return true;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) error += " (this signbox-host may have been built without Qt)";
    return false;
}

}  // namespace

std::string toolkitModuleDirectory() { return defaultPluginDirectory(); }

std::unique_ptr<ToolkitSession> ToolkitSession::start(Toolkit toolkit, bool scripted, int& argc, char** argv,
                                                      std::string& error) {
    std::unique_ptr<ToolkitSession> session(new ToolkitSession);
    if (toolkit == Toolkit::Headless) {
        auto backend = std::make_unique<ns::toolkit::headless::HeadlessBackend>();
        session->m_backend = backend.get();
        session->m_driver = &ns::toolkit::headless::driverOf(*backend);
        ns::toolkit::setBackend(std::move(backend));
        return session;
    }

    if (!loadToolkitModule("QtToolkit", error)) return nullptr;
    const ns::toolkit::ToolkitKind* kind = ns::toolkit::toolkitNamed("qt");
    if (!kind) {
        error = "the module QtToolkit.bundle registered no toolkit named qt";
        return nullptr;
    }
    const ns::toolkit::ToolkitAutomation* automation = nullptr;
    if (scripted) {
        if (!loadToolkitModule("QtAutomation", error)) return nullptr;
        automation = ns::toolkit::toolkitAutomationNamed("qt");
        if (!automation) {
            error = "the module QtAutomation.bundle registered no automation for qt";
            return nullptr;
        }
    }
    try {
        std::unique_ptr<ns::toolkit::Backend> backend = kind->makeBackend(argc, argv);
        session->m_backend = backend.get();
        session->m_end = kind->end;
        ns::toolkit::setBackend(std::move(backend));
    } catch (...) {
        error = "cannot start the Qt toolkit: " + ns::reasonOfCurrentException();
        if (kind->end) kind->end();
        return nullptr;
    }
    if (automation) session->m_driver = automation->driverOf(*session->m_backend);
    return session;
}

ToolkitSession::~ToolkitSession() {
    ns::toolkit::setBackend(nullptr);
    if (m_end) m_end();
}

}  // namespace host
