// What a script's `print` step shows: the windows of the loaded interface
// files with every control as the user sees it, and the alerts and file
// panels run so far, whatever the toolkit.
#pragma once

#include "platform/appkit/toolkit/backend.h"
#include "platform/values/value.h"

namespace host {

/// The state as a property list. Every value is text, so that a script can
/// compare it as it stands: booleans are YES or NO, numbers their digits. A
/// field that hides what is typed shows one dot per character, as on screen.
ns::Dictionary panelState(const ns::toolkit::Backend& backend);

}  // namespace host
