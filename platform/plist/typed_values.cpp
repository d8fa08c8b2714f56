#include "platform/plist/typed_values.h"

#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace ns::plist::detail {

namespace {

// ---- eight bytes as one word ------------------------------------------------

constexpr std::uint64_t kOnes = 0x0101010101010101u;

constexpr int shiftOfByte(int i) { return std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i; }

// Eight bytes of a fixed form, to check and read as one word: a digit stands
// wherever the form has '0', the form's own byte everywhere else.
struct FixedBytes {
    std::uint64_t form;
    // 0x7F less the most that a byte may differ from the form's (9 at a digit,
    // 0 elsewhere), so that adding it sets the high bit of a byte that differs
    // by more.
    std::uint64_t excess;
};

constexpr FixedBytes fixedBytes(const char (&form)[9]) {
    FixedBytes f{0, 0};
    for (int i = 0; i < 8; ++i) {
        f.form |= std::uint64_t{static_cast<unsigned char>(form[i])} << shiftOfByte(i);
        f.excess |= std::uint64_t{form[i] == '0' ? 0x76u : 0x7Fu} << shiftOfByte(i);
    }
    return f;
}

// The bytes at `p` xor the form's: a digit's value at a digit's place, and 0
// at the other places when they match, which the high bits of `misfits` say
// they do not. A byte below 0x80 carries nothing into the next when the
// excess is added; one from 0x80 up marks itself.
std::uint64_t readFixed(const char* p, FixedBytes f, std::uint64_t& misfits) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t digits = word ^ f.form;
    misfits |= ((digits + f.excess) | digits) & kOnes * 0x80;
    return digits;
}

// The two-digit number at byte `i` of a word of digit values: ten times that
// byte plus the next one in memory order. No byte reaches 100, so none
// carries into another.
unsigned twoDigitsAt(std::uint64_t digits, int i) {
    const std::uint64_t next = std::endian::native == std::endian::little ? digits >> 8 : digits << 8;
    return static_cast<unsigned>((digits * 10 + next) >> shiftOfByte(i)) & 0xFF;
}

// The number that eight digit values make, the first in the lowest byte:
// pairs, then fours, then all eight, each step in lanes twice as wide, where
// nothing carries from one lane into the next.
std::uint32_t eightDigits(std::uint64_t digits) {
    const std::uint64_t pairs = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFu;
    const std::uint64_t fours = (pairs * 100 + (pairs >> 16)) & 0x0000FFFF0000FFFFu;
    return static_cast<std::uint32_t>(fours * 10000 + (fours >> 32));
}

}  // namespace

bool parseInteger(std::string_view text, std::int64_t& value) {
    const char* p = text.data();
    const char* const end = p + text.size();
    // One '+' may come first, and even a '-' after it, as integers have
    // always been read.
    if (p != end && *p == '+') ++p;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    if (p == end) return false;
    // The magnitude may reach the limit of its sign: kCutoff and then 7, or 8
    // when negative.
    constexpr std::uint64_t kCutoff = std::numeric_limits<std::int64_t>::max() / 10;
    const unsigned lastDigit = negative ? 8 : 7;
    std::uint64_t magnitude = 0;
    for (; p != end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (digit > 9) return false;
        if (magnitude >= kCutoff && (magnitude > kCutoff || digit > lastDigit)) return false;
        magnitude = magnitude * 10 + digit;
    }
    value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

bool parseLargeUnsigned(std::string_view text, std::uint64_t& value) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    std::uint64_t v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    value = v;
    return true;
}

namespace {

// A product or quotient of two exact doubles is correctly rounded only when
// the arithmetic is done in doubles, not in a wider format.
constexpr bool kDoubleArithmetic = FLT_EVAL_METHOD == 0;

// Every power of ten that a double holds exactly.
constexpr std::array<double, 23> kExactPowersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads the plain decimals most reals are written as ("0.3333333333333333",
// "12.5", "-3e-05" without its sign): digits, optionally a point and any
// digits after it, optionally an exponent. When the digits make a whole
// number of at most 2^53 and the power of ten is within 10^22, both are exact
// doubles, so one multiplication or division rounds correctly, to the double
// the library reads. False, with `value` untouched, for any other text.
bool readExactDecimal(std::string_view text, double& value) {
    static constexpr FixedBytes kEightDigits = fixedBytes("00000000");
    const char* p = text.data();
    const char* const end = p + text.size();
    auto digitAt = [](const char* q) { return static_cast<unsigned char>(*q) - unsigned{'0'}; };
    // Past 19 digits the mantissa may wrap; counting them turns those away.
    std::uint64_t mantissa = 0;
    const char* const whole = p;
    for (; p != end && digitAt(p) <= 9; ++p) mantissa = mantissa * 10 + digitAt(p);
    std::ptrdiff_t digits = p - whole;
    if (digits == 0) return false;
    int exponent = 0;
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        // Fractions hold the long runs of digits ("0.3333333333333333"):
        // eight at a time while there are eight, since a word takes a few
        // instructions where every byte on its own takes a few.
        while (std::endian::native == std::endian::little && end - p >= 8) {
            std::uint64_t misfits = 0;
            const std::uint64_t eight = readFixed(p, kEightDigits, misfits);
            if (misfits) break;
            mantissa = mantissa * 100000000 + eightDigits(eight);
            p += 8;
        }
        for (; p != end && digitAt(p) <= 9; ++p) mantissa = mantissa * 10 + digitAt(p);
        digits += p - fraction;
        exponent = -static_cast<int>(p - fraction);
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '+' || *p == '-')) ++p;
        const char* const exponentDigits = p;
        int written = 0;
        for (; p != end && digitAt(p) <= 9; ++p) {
            written = written * 10 + static_cast<int>(digitAt(p));
            // Past 99 the power is out of reach wherever the point stands;
            // stopping there keeps `written` far from overflowing, too.
            if (written > 99) return false;
        }
        if (p == exponentDigits) return false;
        exponent += negative ? -written : written;
    }
    if (p != end || digits > 19 || mantissa > std::uint64_t{1} << 53 || exponent < -22 || exponent > 22)
        return false;
    const auto m = static_cast<double>(mantissa);
    value = exponent < 0 ? m / kExactPowersOfTen[-exponent] : m * kExactPowersOfTen[exponent];
    return true;
}

// The library's reading of the whole text, for the reals the exact way
// leaves. Out of line, so that the exact way saves no registers for a call it
// does not make.
[[gnu::noinline]] bool readRealByLibrary(std::string_view text, bool negative, double& value) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || ptr != text.data() + text.size()) return false;
    if (negative) value = -value;
    return true;
}

}  // namespace

bool parseReal(std::string_view text, double& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return false;
    if (!kDoubleArithmetic || !readExactDecimal(text, value)) return readRealByLibrary(text, negative, value);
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

// A date and time as written, before any of it is checked.
struct DateFields {
    unsigned year, month, day, hour, minute, second;

    bool exists() const {
        return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) && hour <= 23 &&
               minute <= 59 && second <= 59;
    }

    // Whole seconds since 1970 of the time written `offset` seconds east of UTC.
    std::int64_t wholeSeconds(std::int64_t offset) const {
        return daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second - offset;
    }
};

bool inWritableYears(double seconds) { return seconds >= kEarliest && seconds < kLatest; }

// The forms the writer produces, "2001-01-01 00:00:00 +0000" and
// "2001-01-01T00:00:00Z", the first with any offset, read at their fixed
// places a word at a time; they are nearly every date there is to read.
// False, leaving `seconds` as it was, for any other text and for any date
// that is not valid, which the general reading then explains.
bool readCanonicalDate(std::string_view text, DateStyle style, double& seconds) {
    static constexpr FixedBytes kDate = fixedBytes("0000-00-"), kOpenStepDay = fixedBytes("00 00:00"),
                                kXmlDay = fixedBytes("00T00:00"), kTime = fixedBytes("00:00:00"),
                                kEastZone = fixedBytes("00 +0000"), kWestZone = fixedBytes("00 -0000");
    const bool xml = style == DateStyle::Xml;
    if (text.size() != (xml ? 20 : 25)) return false;
    const char* p = text.data();
    std::uint64_t misfits = 0;
    // "YYYY-MM-", "DD HH:MM" and "HH:MM:SS", the last two overlapping.
    const std::uint64_t date = readFixed(p, kDate, misfits);
    const std::uint64_t day = readFixed(p + 8, xml ? kXmlDay : kOpenStepDay, misfits);
    const std::uint64_t time = readFixed(p + 11, kTime, misfits);
    std::int64_t offset = 0;
    if (xml) {
        if (misfits || p[19] != 'Z') return false;
    } else {
        // "SS +HHMM" or "SS -HHMM".
        const bool west = p[20] == '-';
        const std::uint64_t zone = readFixed(p + 17, west ? kWestZone : kEastZone, misfits);
        const unsigned zoneHours = twoDigitsAt(zone, 4), zoneMinutes = twoDigitsAt(zone, 6);
        if (misfits || zoneHours > 23 || zoneMinutes > 59) return false;
        offset = (west ? -1 : 1) * static_cast<std::int64_t>(zoneHours * 3600 + zoneMinutes * 60);
    }
    const DateFields fields{twoDigitsAt(date, 0) * 100 + twoDigitsAt(date, 2), twoDigitsAt(date, 5),
                            twoDigitsAt(day, 0), twoDigitsAt(time, 0), twoDigitsAt(time, 3), twoDigitsAt(time, 6)};
    if (!fields.exists()) return false;
    const auto whole = static_cast<double>(fields.wholeSeconds(offset));
    if (!inWritableYears(whole)) return false;
    seconds = whole;
    return true;
}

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
    if (readCanonicalDate(text, style, seconds)) return true;
    Cursor c{text};
    DateFields f;
    const char separator = style == DateStyle::Xml ? 'T' : ' ';
    if (!c.digits(4, f.year) || !c.literal('-') || !c.digits(2, f.month) || !c.literal('-') || !c.digits(2, f.day) ||
        !c.literal(separator) || !c.digits(2, f.hour) || !c.literal(':') || !c.digits(2, f.minute) ||
        !c.literal(':') || !c.digits(2, f.second)) {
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
    if (!f.exists()) {
        why = "the date names a day or time that does not exist";
        return false;
    }
    // The whole seconds and the fraction are each exact in a double, so their
    // sum rounds to the value that was written.
    seconds = static_cast<double>(f.wholeSeconds(offsetSeconds)) + fraction;
    if (!inWritableYears(seconds)) {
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
