// Text forms of the typed values (integers, reals, dates) shared by the
// OpenStep and XML readers and writers. Parsing is strict: the whole text must
// be the number or date, and a value out of range is an error, never clamped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ns::plist::detail {

/// A decimal integer with an optional sign; false on junk or overflow.
bool parseInteger(std::string_view text, std::int64_t& value);

/// A decimal integer above the signed range, up to 2^64 - 1, with an optional
/// '+': what other Foundations write for large unsigned numbers. False for
/// anything else, the integers parseInteger() reads included.
bool parseLargeUnsigned(std::string_view text, std::uint64_t& value);

/// A decimal or exponent real, "inf", "infinity" or "nan", with an optional
/// sign; false on junk and on values that overflow or underflow a double.
bool parseReal(std::string_view text, double& value);

/// The shortest text that reads back as exactly `value`.
void appendReal(std::string& out, double value);

enum class DateStyle {
    OpenStep,  // 2001-01-01 00:00:00 +0000
    Xml,       // 2001-01-01T00:00:00Z
};

/// Seconds since 1970 for a date in `style`, with optional fractions of a
/// second. False with `why` set when the text is not such a date, names a day
/// that does not exist, or falls outside the years 1 to 9999.
bool parseDate(std::string_view text, DateStyle style, double& seconds, std::string& why);

/// Appends the date in UTC, with the fraction of a second only when there is
/// one, so that it reads back exactly. False for dates outside the years 1 to
/// 9999, which the text form cannot hold.
bool appendDate(std::string& out, double seconds, DateStyle style);

}  // namespace ns::plist::detail
