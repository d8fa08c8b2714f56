// The reader of the OpenStep text notation, for the entry points in plist.h.
#pragma once

#include <string_view>

#include "platform/plist/plist.h"

namespace ns::plist::detail {

/// Reads `text` (UTF-8, no byte-order mark) as one property list. A text that
/// turns out to be strings-file entries (`key = value;` without braces) is
/// read as such, into a dictionary.
Result<Value> readOpenStep(std::string_view text);

/// Reads `text` as a strings file: entries without the outer braces, or one
/// braced dictionary. An entry `key;` maps the key to itself.
Result<Dictionary> readStringsFile(std::string_view text);

}  // namespace ns::plist::detail
