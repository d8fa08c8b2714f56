// The class of Probe.bundle. Loading the module must register it and run
// nothing of it; its hook logs once, on first use.
#include "platform/foundation/log.h"
#include "platform/foundation/tests/bundles/probe_base.h"
#include "platform/runtime/class.h"

namespace {
const ns::ClassRegistration<ns::Object> registration("ProbeWidget", probeBaseClassName(),
                                                     [](const ns::Class& cls) { ns::NSLog("%@ initialize", cls); });
}  // namespace
