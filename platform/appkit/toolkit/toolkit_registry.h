// Window toolkits that modules add when they are loaded. The host loads the
// module of the toolkit a run asks for, and only that one, so a run without a
// real window never maps the libraries of one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/appkit/toolkit/backend.h"

namespace ns::toolkit {

// Automation's driver (automation/user_step.h): named here, never used.
class UserDriver;

struct ToolkitKind {
    std::string name;
    /// Makes a backend; takes the toolkit's own options out of the command
    /// line. Throws std::runtime_error when the toolkit cannot start.
    std::function<std::unique_ptr<Backend>(int& argc, char** argv)> makeBackend;
    /// Ends what the toolkit set up for the process, once its last backend is
    /// gone; the process calls it before it exits. May be empty.
    std::function<void()> end;
};

/// Automation of a toolkit: the driver that plays a user's steps on one of
/// its backends, in a module of its own.
struct ToolkitAutomation {
    std::string name;
    /// Null when the backend is not of this toolkit.
    std::function<UserDriver*(Backend&)> driverOf;
};

/// The first registration of a name stays; later ones are ignored.
void registerToolkit(ToolkitKind kind);
void registerToolkitAutomation(ToolkitAutomation automation);
/// Null when no loaded module registered `name`.
const ToolkitKind* toolkitNamed(std::string_view name);
const ToolkitAutomation* toolkitAutomationNamed(std::string_view name);

/// Registers from a static object of the module, as it is loaded.
struct ToolkitRegistration {
    explicit ToolkitRegistration(ToolkitKind kind) { registerToolkit(std::move(kind)); }
    explicit ToolkitRegistration(ToolkitAutomation automation) { registerToolkitAutomation(std::move(automation)); }
};

}  // namespace ns::toolkit
