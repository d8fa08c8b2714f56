// The user's setting for how long a validation may wait.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace jdbc {

/// The user defaults key "JDBCValidationTimeout", in seconds (a number, or a
/// text holding one; fractions allowed). None when it is absent, not a
/// positive number, or longer than an hour.
std::optional<std::chrono::milliseconds> validationTimeoutFromDefaults();

/// The same rule applied to a text, for values stored as strings.
std::optional<std::chrono::milliseconds> parseTimeoutSeconds(std::string_view text);

}  // namespace jdbc
