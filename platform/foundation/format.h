// `%@` formatting, as log lines and alert messages use it.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/values/value.h"

namespace ns {

class Object;
class Class;

/// The description of a value, as `%@` shows it.
inline std::string describe(std::string_view s) { return std::string(s); }
inline std::string describe(const std::string& s) { return s; }
inline std::string describe(const char* s) { return s ? s : "(null)"; }
inline std::string describe(const Value& v) { return v.description(); }
std::string describe(const Object& o);
std::string describe(const Object* o);
std::string describe(const Class& c);
std::string describe(const Class* c);
/// Anything else with a description (a time zone, an object of a derived class).
template <class T>
    requires requires(const T& t) {
        { t.description() } -> std::convertible_to<std::string>;
    }
std::string describe(const T& t) {
    return t.description();
}
template <class T>
    requires std::is_arithmetic_v<T>
std::string describe(T n) {
    if constexpr (std::is_same_v<T, bool>)
        return n ? "YES" : "NO";
    else
        return std::to_string(n);
}

/// Replaces each `%@` of `format`, in order, by the next argument; `%%` stands
/// for one percent sign. Missing arguments show as "(null)"; every other
/// character, other percent signs included, is copied as it stands.
std::string formatDescriptions(std::string_view format, const std::vector<std::string>& arguments);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
    return formatDescriptions(fmt, std::vector<std::string>{describe(args)...});
}

}  // namespace ns
