#include "host/toolkit/toolkit.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/plugins.h"
#include "platform/appkit/toolkit/known_toolkits.h"
#include "platform/appkit/toolkit/toolkit_registry.h"
#include "platform/foundation/exception.h"

namespace host {

namespace {

using ns::toolkit::KnownToolkit;

bool isSet(std::string_view name) {
    if (name.empty()) return false;
    const char* value = std::getenv(std::string(name).c_str());
    return value && *value;
}

// Loads the module that registers part of `toolkit`; nothing to do for a
// part the host links itself.
ns::Result<void> loadToolkitModule(const KnownToolkit& toolkit, std::string_view module) {
    if (module.empty()) return {};
    const std::string path =
        (std::filesystem::path(toolkitModuleDirectory()) / (std::string(module) + ".bundle")).string();
    auto loaded = loadModuleBundle(path, "toolkit module");
    if (loaded) return loaded;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        loaded.error.message += " (this signbox-host may have been built without the " + std::string(toolkit.title) +
                                " toolkit)";
    return loaded;
}

// Who registers a part of a toolkit, for the message when nobody did.
std::string registrar(std::string_view module) {
    return module.empty() ? std::string("this signbox-host") : "the module " + std::string(module) + ".bundle";
}

}  // namespace

std::string toolkitModuleDirectory() { return defaultPluginDirectory(); }

ns::Result<std::unique_ptr<ToolkitSession>> ToolkitSession::start(const std::string& name, bool scripted, int& argc,
                                                                  char** argv) {
    const KnownToolkit* known = ns::toolkit::knownToolkitNamed(name);
    if (!known) return ns::failure("no toolkit is named " + name);
    if (known->need == ns::toolkit::ToolkitNeed::Display && !environmentHasDisplay() &&
        !isSet(known->displayFreePlatformVariable)) {
        const KnownToolkit* scriptedToolkit = ns::toolkit::firstToolkitThatNeeds(ns::toolkit::ToolkitNeed::Script);
        return ns::failure("no display to open the panel on (DISPLAY and WAYLAND_DISPLAY are unset); use '--toolkit " +
                           std::string(scriptedToolkit ? scriptedToolkit->name : "") + "' with '--script FILE'");
    }

    if (auto loaded = loadToolkitModule(*known, known->module); !loaded) return loaded.error;
    const ns::toolkit::ToolkitKind* kind = ns::toolkit::toolkitNamed(name);
    if (!kind) return ns::failure(registrar(known->module) + " registered no toolkit named " + name);
    const ns::toolkit::ToolkitAutomation* automation = nullptr;
    if (scripted) {
        if (auto loaded = loadToolkitModule(*known, known->automationModule); !loaded) return loaded.error;
        automation = ns::toolkit::toolkitAutomationNamed(name);
        if (!automation) return ns::failure(registrar(known->automationModule) + " registered no automation for " + name);
    }

    std::unique_ptr<ToolkitSession> session(new ToolkitSession);
    try {
        std::unique_ptr<ns::toolkit::Backend> backend = kind->makeBackend(argc, argv);
        session->m_backend = backend.get();
        session->m_end = kind->end;
        ns::toolkit::setBackend(std::move(backend));
    } catch (...) {
        ns::Error error =
            ns::failure("cannot start the " + std::string(known->title) + " toolkit: " + ns::reasonOfCurrentException());
        if (kind->end) kind->end();
        return error;
    }
    if (automation) session->m_driver = automation->driverOf(*session->m_backend);
    if (scripted && !session->m_driver)
        return ns::failure("the automation for " + name + " cannot play the user on its backend");
    return session;
}

ToolkitSession::~ToolkitSession() {
    // A session dropped by a failed `start` comes here too. `m_end` is empty for a headless
    // session.
    ns::toolkit::setBackend(nullptr);
    if (m_end) m_end();
}

}  // namespace host
