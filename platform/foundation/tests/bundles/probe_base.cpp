// A class of a library that Probe.bundle needs; its hook logs like a real one.
#include "platform/foundation/tests/bundles/probe_base.h"

#include "platform/foundation/log.h"
#include "platform/runtime/class.h"

const char* probeBaseClassName() { return "ProbeBase"; }

namespace {
const ns::ClassRegistration<ns::Object> registration(probeBaseClassName(), "NSObject",
                                                     [](const ns::Class& cls) { ns::NSLog("%@ initialize", cls); });
}  // namespace
