#include "host/jdbc/validation_timeout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "platform/defaults/user_defaults.h"
#include "platform/foundation/log.h"

namespace jdbc {

namespace {

constexpr const SecondsSetting& setting = kValidationTimeoutSetting;

std::optional<std::chrono::milliseconds> refused(const ns::Value& value) {
    // Said once: every validation asks again, and one line is enough.
    static std::mutex mutex;
    static std::set<std::string> said;
    std::string shown = value.string() ? *value.string() : value.description();
    std::lock_guard lock(mutex);
    if (said.insert(shown).second)
        ns::NSLog("%@ '%@' is not a time bound (%@): %@ seconds are used", std::string(setting.key), shown,
                  rangeText(setting), std::to_string(setting.defaultSeconds));
    return std::nullopt;
}

}  // namespace

std::string rangeText(const SecondsSetting& setting) {
    return "seconds, more than 0 and at most " + std::to_string(setting.maxSeconds) + ", fractions allowed";
}

std::string settingsTableRow(const SecondsSetting& setting) {
    return "| `" + std::string(setting.key) + "` | " + std::string(setting.meaning) + ", in " + rangeText(setting) +
           ". " + std::string(setting.refusal) + " | " + std::to_string(setting.defaultSeconds) + " |";
}

std::string commandLineHelp(const SecondsSetting& setting) {
    // The example is the default halved, so that it is inside the range
    // whatever the range is.
    return "set a user default for this run only (for example -" + std::string(setting.key) + " " +
           std::to_string(std::max(1LL, setting.defaultSeconds / 2)) + ": " + std::string(setting.meaning) +
           ", in seconds, more than 0 and at most " + std::to_string(setting.maxSeconds) + "; " +
           std::to_string(setting.defaultSeconds) + " when not set)";
}

std::string manPageText(const SecondsSetting& setting) {
    // The same example as the help text, so that both show one value.
    return "Set a user default for this run only, for example \\fB\\-" + std::string(setting.key) + " " +
           std::to_string(std::max(1LL, setting.defaultSeconds / 2)) + "\\fR: " + std::string(setting.meaning) +
           ", in seconds, more than 0 and at most " + std::to_string(setting.maxSeconds) + " (" +
           std::to_string(setting.defaultSeconds) + " when not set).";
}

std::optional<std::chrono::milliseconds> parseTimeoutSeconds(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    double seconds = 0;
    // from_chars reads the same text whatever the C locale says.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > static_cast<double>(setting.maxSeconds)) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

std::optional<std::chrono::milliseconds> validationTimeoutFromDefaults() {
    // A value from a text property list or from the command line is a
    // string; one set by a program may be a number.
    ns::Value value = ns::UserDefaults::standardUserDefaults().objectForKey(setting.key);
    if (value.isNone()) return std::nullopt;
    if (const std::string* text = value.string()) {
        auto parsed = parseTimeoutSeconds(*text);
        return parsed ? parsed : refused(value);
    }
    double seconds = 0;
    if (const std::int64_t* integer = value.integer())
        seconds = static_cast<double>(*integer);
    else if (const double* real = value.real())
        seconds = *real;
    else
        return refused(value);
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > static_cast<double>(setting.maxSeconds)) return refused(value);
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

}  // namespace jdbc
