// JDBCJVMFix: adjusts the host process once, on the host's first use of the
// class, before anything starts a JVM. It has no instances and keeps nothing.
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/time_zone.h"
#include "platform/runtime/class.h"

namespace {

void initializeJVMFix(const ns::Class& cls) {
    ns::NSLog("%@ initialize, _setUsesFastJavaBundleSetup:NO", cls);
    ns::Bundle::_setUsesFastJavaBundleSetup(false);
    if (!ns::TimeZone::defaultTimeZone())
        ns::TimeZone::setDefaultTimeZone(ns::TimeZone::timeZoneForSecondsFromGMT(0));
}

const ns::HookOnlyClassRegistration registration("JDBCJVMFix", "NSObject", initializeJVMFix);

}  // namespace
