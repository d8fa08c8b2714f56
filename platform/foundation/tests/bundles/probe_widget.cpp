// The class of Probe.bundle. Loading the module must register it and run
// nothing of it; its hook logs once, on first use.
#include "platform/foundation/log.h"
#include "platform/runtime/class.h"

namespace {
const ns::ClassRegistration<ns::Object> registration("ProbeWidget", "ProbeBase",
                                                     [](const ns::Class& cls) { ns::NSLog("%@ initialize", cls); });
}  // namespace
