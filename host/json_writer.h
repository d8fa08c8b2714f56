// JSON text of a property-list value, for --json.
#pragma once

#include <string>

#include "platform/values/value.h"

namespace host {

/// Strings, dictionaries, arrays, numbers and booleans map to their JSON
/// kinds; data becomes a base64 string, a date an ISO 8601 UTC string, an
/// opaque value its description and none `null`. Bytes that are not UTF-8
/// are written as U+FFFD so the output is always valid JSON. Non-finite
/// reals, which JSON cannot hold, are written as `null`.
std::string writeJson(const ns::Value& value);

}  // namespace host
