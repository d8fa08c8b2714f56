// The values a command line gives as text with a type: pltool's --integer
// 42 and dqdefaults' -int 42 read the same way.
#pragma once

#include <string>
#include <string_view>

#include "platform/result/result.h"
#include "platform/values/value.h"

namespace tools {

enum class TextType { String, Integer, Real, Boolean, Date, Data };

/// The value `text` stands for as `type`: an integer in decimal (up to
/// 2^64 - 1), a real in decimal or exponent form, a boolean as YES, NO,
/// true, false, yes, no, 1 or 0, a date as "2001-01-01T00:00:00Z" or
/// "2001-01-01 00:00:00 +0000", data in base64. The error says what was
/// expected and what was seen.
ns::Result<ns::Value> valueOfText(TextType type, std::string_view text);

}  // namespace tools
