#include "host/jdbc/validation_timeout.h"

#include <charconv>
#include <cmath>

namespace jdbc {

namespace {

// A longer wait is no longer a bound the user would want on a dialog.
constexpr double kMaxTimeoutSeconds = 3600;

}  // namespace

std::optional<std::chrono::milliseconds> parseTimeoutSeconds(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    double seconds = 0;
    // from_chars reads the same text whatever the C locale says.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > kMaxTimeoutSeconds) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

std::optional<std::chrono::milliseconds> validationTimeoutFromDefaults() {
    return std::nullopt;
}

}  // namespace jdbc
