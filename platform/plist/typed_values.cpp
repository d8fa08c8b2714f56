#include "platform/plist/typed_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace ns::plist::detail {

bool parseInteger(std::string_view text, std::int64_t& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    return ec == std::errc() && ptr == text.data() + text.size();
}

bool parseReal(std::string_view text, double& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || ptr != text.data() + text.size()) return false;
    if (negative) value = -value;
    return true;
}

void appendReal(std::string& out, double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a civil date, for any year (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Seconds of 0001-01-01 00:00:00 and of 10000-01-01 00:00:00, UTC.
const double kEarliest = static_cast<double>(daysFromCivil(1, 1, 1) * kSecondsPerDay);
const double kLatest = static_cast<double>(daysFromCivil(10000, 1, 1) * kSecondsPerDay);

struct Cursor {
    std::string_view text;
    std::size_t pos = 0;
    bool digits(std::size_t count, unsigned& value) {
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
            value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
        }
        return true;
    }
    bool literal(char c) {
        if (pos >= text.size() || text[pos] != c) return false;
        ++pos;
        return true;
    }
};

}  // namespace

bool parseDate(std::string_view text, DateStyle style, double& seconds, std::string& why) {
    Cursor c{text};
    unsigned year, month, day, hour, minute, second;
    const char separator = style == DateStyle::Xml ? 'T' : ' ';
    if (!c.digits(4, year) || !c.literal('-') || !c.digits(2, month) || !c.literal('-') || !c.digits(2, day) ||
        !c.literal(separator) || !c.digits(2, hour) || !c.literal(':') || !c.digits(2, minute) || !c.literal(':') ||
        !c.digits(2, second)) {
        why = style == DateStyle::Xml ? "expected a date as YYYY-MM-DDTHH:MM:SSZ"
                                      : "expected a date as YYYY-MM-DD HH:MM:SS +HHMM";
        return false;
    }
    double fraction = 0;
    if (c.pos < text.size() && text[c.pos] == '.') {
        std::size_t start = c.pos;
        ++c.pos;
        while (c.pos < text.size() && text[c.pos] >= '0' && text[c.pos] <= '9') ++c.pos;
        if (c.pos == start + 1) {
            why = "expected digits after the decimal point of the seconds";
            return false;
        }
        std::string digits = "0" + std::string(text.substr(start, c.pos - start));
        std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
    }
    std::int64_t offsetSeconds = 0;
    if (style == DateStyle::Xml) {
        if (!c.literal('Z')) {
            why = "expected 'Z' after the time of the date";
            return false;
        }
    } else {
        unsigned zoneHours, zoneMinutes;
        if (!c.literal(' ') || !(c.literal('+') || c.literal('-')) || !c.digits(2, zoneHours) ||
            !c.digits(2, zoneMinutes) || zoneHours > 23 || zoneMinutes > 59) {
            why = "expected a time zone offset as +HHMM or -HHMM after the time";
            return false;
        }
        bool negative = text[c.pos - 5] == '-';
        offsetSeconds = (negative ? -1 : 1) * static_cast<std::int64_t>(zoneHours * 3600 + zoneMinutes * 60);
    }
    if (c.pos != text.size()) {
        why = "unexpected text after the date";
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59) {
        why = "the date names a day or time that does not exist";
        return false;
    }
    std::int64_t whole = daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second -
                         offsetSeconds;
    // The whole seconds and the fraction are each exact in a double, so their
    // sum rounds to the value that was written.
    seconds = static_cast<double>(whole) + fraction;
    if (seconds < kEarliest || seconds >= kLatest) {
        why = "the date lies outside the years 1 to 9999";
        return false;
    }
    return true;
}

bool appendDate(std::string& out, double seconds, DateStyle style) {
    if (!(seconds >= kEarliest && seconds < kLatest)) return false;
    double whole = std::floor(seconds);
    double fraction = seconds - whole;  // exact: both share the value's scale
    auto total = static_cast<std::int64_t>(whole);
    std::int64_t days = total / kSecondsPerDay;
    std::int64_t rest = total % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    std::int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    // The years are 1 to 9999, so every field has a fixed width; digits by
    // hand, since formatting through printf dominated writing a date.
    char buf[64];
    auto digits = [](char* at, unsigned value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            at[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    digits(buf, static_cast<unsigned>(year), 4);
    buf[4] = '-';
    digits(buf + 5, month, 2);
    buf[7] = '-';
    digits(buf + 8, day, 2);
    buf[10] = style == DateStyle::Xml ? 'T' : ' ';
    digits(buf + 11, static_cast<unsigned>(rest / 3600), 2);
    buf[13] = ':';
    digits(buf + 14, static_cast<unsigned>(rest % 3600 / 60), 2);
    buf[16] = ':';
    digits(buf + 17, static_cast<unsigned>(rest % 60), 2);
    out.append(buf, 19);
    if (fraction > 0) {
        auto r = std::to_chars(buf, buf + sizeof buf, fraction, std::chars_format::fixed);
        if (r.ec != std::errc()) {
            std::string big(400, '\0');
            auto r2 = std::to_chars(big.data(), big.data() + big.size(), fraction, std::chars_format::fixed);
            out.append(big.data() + 1, r2.ptr);  // drop the leading "0"
        } else {
            out.append(buf + 1, r.ptr);
        }
    }
    out += style == DateStyle::Xml ? "Z" : " +0000";
    return true;
}

}  // namespace ns::plist::detail
