// The value `dqdefaults write` is given: one word read as a property list,
// or words after a type flag (-int 5, -array a b, -dict-add k v).
#pragma once

#include <string>
#include <vector>

#include "platform/result/result.h"
#include "platform/values/value.h"

namespace dqdefaults {

/// The value the words stand for. `current` is what the key holds now, which
/// -array-add and -dict-add add to (none when the key is missing). An error
/// says what was expected and what was seen; one about a value that does not
/// parse as a property list has its line set and its message in the form
/// "VALUE:LINE:COLUMN: ...".
ns::Result<ns::Value> valueOfArguments(const std::vector<std::string>& words, const ns::Value* current);

}  // namespace dqdefaults
