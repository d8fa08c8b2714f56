// What a script's `print` step shows: the windows of the headless toolkit
// with every control as the user sees it, and the alerts and file panels run
// so far.
#pragma once

#include "platform/appkit/headless/headless_backend.h"
#include "platform/values/value.h"

namespace host {

/// The state as a property list. Every value is text, so that a script can
/// compare it as it stands: booleans are YES or NO, numbers their digits. A
/// field that hides what is typed shows one dot per character, as on screen.
ns::Dictionary panelState(const ns::toolkit::headless::HeadlessBackend& backend);

/// The state as OpenStep text, ending with a newline.
std::string panelStateText(const ns::toolkit::headless::HeadlessBackend& backend);

}  // namespace host
