// Alert panels.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/format.h"

namespace ns {

/// Runs an alert modally: `title` and the three button titles may be absent
/// (an absent default title still gives one default button, "OK"). The
/// message is `format` with each `%@` taking the next argument's description,
/// so an argument's own percent signs show as they stand. Returns 1 for the
/// default button, 0 for the alternate, -1 for the other.
int runAlertPanel(std::optional<std::string> title, std::string message, std::optional<std::string> defaultButton,
                  std::optional<std::string> alternateButton, std::optional<std::string> otherButton);

template <class... Args>
int NSRunAlertPanel(std::optional<std::string> title, std::string_view fmt, std::optional<std::string> defaultButton,
                    std::optional<std::string> alternateButton, std::optional<std::string> otherButton,
                    const Args&... args) {
    return runAlertPanel(std::move(title), format(fmt, args...), std::move(defaultButton),
                         std::move(alternateButton), std::move(otherButton));
}

}  // namespace ns
