/*
 * Registers ns::Object under the name NSObject, without a superclass, during static
 * initialization.
 */
#include "platform/runtime/class.h"

namespace {
const ns::ClassRegistration<ns::Object> registration("NSObject", "");
}  // namespace
