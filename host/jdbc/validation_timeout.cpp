#include "host/jdbc/validation_timeout.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "host/jdbc/jdbc_adaptor.h"
#include "platform/defaults/user_defaults.h"
#include "platform/foundation/log.h"

namespace jdbc {

namespace {

std::optional<std::chrono::milliseconds> refused(const ns::Value& value) {
    // Said once: every validation asks again, and one line is enough.
    static std::mutex mutex;
    static std::set<std::string> said;
    std::string shown = value.string() ? *value.string() : value.description();
    std::lock_guard lock(mutex);
    if (said.insert(shown).second)
        ns::NSLog("JDBCValidationTimeout '%@' is not a time bound (%@): %@ seconds are used", shown,
                  std::string(kTimeoutRangeText), std::to_string(kDefaultValidationTimeout.count() / 1000));
    return std::nullopt;
}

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
    // A value from a text property list or from the command line is a
    // string; one set by a program may be a number.
    ns::Value value = ns::UserDefaults::standardUserDefaults().objectForKey("JDBCValidationTimeout");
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
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > kMaxTimeoutSeconds) return refused(value);
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

}  // namespace jdbc
