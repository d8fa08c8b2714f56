// The Qt toolkit's automation as a module: the host loads it only when a
// script plays the user on the real window.
#include "platform/appkit/qt/qt_driver.h"
#include "platform/appkit/toolkit/toolkit_registry.h"

namespace {

const ns::toolkit::ToolkitRegistration registration(ns::toolkit::ToolkitAutomation{
    "qt", [](ns::toolkit::Backend& backend) { return ns::toolkit::qtDriverOf(backend); }});

}  // namespace
