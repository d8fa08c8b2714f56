#include "platform/dqaccess/signbox.h"

#include "platform/runtime/class.h"

namespace {
// The abstract panel class has no factory: only its subclasses make panels.
const ns::HookOnlyClassRegistration registration("DQSignbox", "NSObject", {});
}  // namespace
