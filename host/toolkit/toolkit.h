// The window toolkit of a run, as the toolkit registry describes it: built
// into the host, or loaded as a module only when a run asks for it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/host_options.h"
#include "platform/appkit/toolkit/backend.h"
#include "platform/appkit/automation/user_step.h"
#include "platform/result/result.h"

namespace host {

/// Installs a toolkit's backend for as long as it lives. Destroying it
/// removes the backend, and with it every window, while the toolkit still
/// runs, then ends what the toolkit set up for the process: left to the
/// process's exit, the windows would be torn down after the toolkit's own
/// globals are gone.
class ToolkitSession {
public:
    /// The session of the toolkit named `toolkit`, taking the toolkit's own
    /// options out of `argc` and `argv` (which must outlive the process, as
    /// a toolkit may keep them). With `scripted`, a driver plays the user. An
    /// error when the toolkit is unknown, lacks the display it needs, or
    /// cannot be loaded or started.
    static ns::Result<std::unique_ptr<ToolkitSession>> start(const std::string& toolkit, bool scripted, int& argc,
                                                             char** argv);
    ~ToolkitSession();
    ToolkitSession(const ToolkitSession&) = delete;
    ToolkitSession& operator=(const ToolkitSession&) = delete;

    ns::toolkit::Backend& backend() const { return *m_backend; }
    /// The driver that plays a script; null when a person operates the windows.
    ns::toolkit::UserDriver* driver() const { return m_driver; }

private:
    ToolkitSession() = default;

    ns::toolkit::Backend* m_backend = nullptr;
    ns::toolkit::UserDriver* m_driver = nullptr;
    std::function<void()> m_end;
};

/// The folder of the toolkit modules: the host's module folder.
std::string toolkitModuleDirectory();

}  // namespace host
