// The user's setting for how long a validation may wait.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace jdbc {

/// The longest bound accepted: a longer wait is no longer a bound the user
/// would want on a dialog.
inline constexpr double kMaxTimeoutSeconds = 3600;

/// The accepted range, in words for messages and the help text.
inline constexpr const char* kTimeoutRangeText = "seconds, more than 0 and at most 3600, fractions allowed";

/// The user defaults key "JDBCValidationTimeout", in seconds (a number, or a
/// text holding one; fractions allowed). None when it is absent, not a
/// positive number, or longer than an hour. A value that is present but not
/// accepted is logged, once per process and value, with the bound used.
std::optional<std::chrono::milliseconds> validationTimeoutFromDefaults();

/// The same rule applied to a text, for values stored as strings.
std::optional<std::chrono::milliseconds> parseTimeoutSeconds(std::string_view text);

}  // namespace jdbc
