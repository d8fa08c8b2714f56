// A class of a library that Probe.bundle needs; its hook logs like a real one.
#include "platform/foundation/log.h"
#include "platform/runtime/class.h"

namespace {
const ns::ClassRegistration<ns::Object> registration("ProbeBase", "NSObject",
                                                     [](const ns::Class& cls) { ns::NSLog("%@ initialize", cls); });
}  // namespace
