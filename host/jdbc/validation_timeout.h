// The user's setting for how long a validation may wait.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace jdbc {

/// A user default that holds a time bound in whole or fractional seconds:
/// its key, its default, the range it accepts, more than 0 and at most
/// `maxSeconds`, and what it does in words. The parsing, the messages, the
/// host's help text and the README's table of settings all come from this one
/// entry, so that none of them can state another default or range.
struct SecondsSetting {
    std::string_view key;
    long long defaultSeconds;
    long long maxSeconds;
    /// What the setting does, as a phrase: "how long a validation waits for
    /// the driver".
    std::string_view meaning;
    /// What a value outside the range does, for the README's table.
    std::string_view refusal;

    constexpr std::chrono::milliseconds defaultBound() const { return std::chrono::seconds(defaultSeconds); }
};

/// The longest bound accepted is an hour: a longer wait is no longer a bound
/// the user would want on a dialog.
inline constexpr SecondsSetting kValidationTimeoutSetting{
    "JDBCValidationTimeout", 10, 3600, "how long a validation waits for the driver",
    "On the command line another value is a usage error (status 2); a stored one is logged once and the default "
    "used"};

/// The accepted range in words, for messages and the help text: "seconds,
/// more than 0 and at most 3600, fractions allowed".
std::string rangeText(const SecondsSetting& setting);

/// The setting's row of the README's table of settings (key, what it does,
/// default), in Markdown.
std::string settingsTableRow(const SecondsSetting& setting);

/// The setting's line in the host's help text, after "-Key value".
std::string commandLineHelp(const SecondsSetting& setting);

/// The setting's sentence in signbox-host(1), under "-Key value", in roff
/// with its line breaks taken as spaces: the example, what it does, the
/// range and the default.
std::string manPageText(const SecondsSetting& setting);

/// The user defaults key of kValidationTimeoutSetting, in seconds (a number,
/// or a text holding one; fractions allowed). None when it is absent, not a
/// positive number, or longer than the setting allows. A value that is
/// present but not accepted is logged, once per process and value, with the
/// bound used.
std::optional<std::chrono::milliseconds> validationTimeoutFromDefaults();

/// The same rule applied to a text, for values stored as strings.
std::optional<std::chrono::milliseconds> parseTimeoutSeconds(std::string_view text);

}  // namespace jdbc
