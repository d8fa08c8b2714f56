// The headless toolkit and its automation, registered as this library loads,
// so that a host finds them in the toolkit registry as it finds a toolkit
// that a module adds, and names neither.
#include <memory>

#include "platform/appkit/automation/headless_driver.h"
#include "platform/appkit/headless/headless_backend.h"
#include "platform/appkit/toolkit/toolkit_registry.h"

namespace ns::toolkit::headless {

namespace {

const ToolkitRegistration toolkit(ToolkitKind{
    "headless", [](int&, char**) -> std::unique_ptr<Backend> { return std::make_unique<HeadlessBackend>(); }, {}});

const ToolkitRegistration automation(ToolkitAutomation{"headless", [](Backend& backend) -> UserDriver* {
    auto* headless = dynamic_cast<HeadlessBackend*>(&backend);
    return headless ? &driverOf(*headless) : nullptr;
}});

}  // namespace

}  // namespace ns::toolkit::headless
