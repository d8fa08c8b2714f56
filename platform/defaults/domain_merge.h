// Applying one process's changes to a domain onto what another process stored.
#pragma once

#include "platform/values/value.h"

namespace ns::defaults {

/// The domain `current` with the changes that turned `base` into `desired`:
/// keys added or given another value in `desired` take that value, keys of
/// `base` missing from `desired` are removed, and every other key keeps the
/// value `current` gives it, since whoever wrote `current` changed it after
/// `base` was read. Where both sides changed a key, `desired` wins.
Dictionary mergeDomainChanges(const Dictionary& current, const Dictionary& base, const Dictionary& desired);

}  // namespace ns::defaults
