// Applying one process's changes to a domain onto what another process stored.
#pragma once

#include "platform/values/value.h"

namespace ns::defaults {

/// The dictionary `current` with the changes that turned `base` into
/// `desired`: entries added or given another value in `desired` take that
/// value, entries of `base` missing from `desired` are removed, and every
/// other entry keeps the value `current` gives it, since whoever wrote
/// `current` changed it after `base` was read. Where both sides changed an
/// entry, `desired` wins. An entry that is a dictionary in `desired` and in
/// `current` (and in `base`, or absent there) is itself merged this way,
/// `nestedLevels` levels down, so that two writers of different entries
/// inside one value both keep their work; below that, values are whole.
Dictionary mergeChanges(const Dictionary& current, const Dictionary& base, const Dictionary& desired,
                        int nestedLevels);

/// A domain's keys, and the entries of the dictionaries kept under them (the
/// templates of a template set), merged as mergeChanges does.
inline Dictionary mergeDomainChanges(const Dictionary& current, const Dictionary& base, const Dictionary& desired) {
    return mergeChanges(current, base, desired, 1);
}

}  // namespace ns::defaults
