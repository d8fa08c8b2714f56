// The text of the typed values as the OpenStep writer stores it: integers,
// reals, dates and data, written straight into the text rather than built in
// a string first. Each form is byte for byte the one std::to_chars or the
// shared helpers of typed_values.h produce; these only take shorter ways to
// it.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ns::plist::detail::writing {

/// Pairs of decimal digits, "00" to "99".
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// 10^0 to 10^19, every power of ten a 64-bit number reaches.
inline constexpr auto kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
}();

/// How many decimal digits `v` has (1 for 0): the bit length gives the
/// count or one more, 1233 / 4096 being just below log10(2).
inline unsigned decimalLength(std::uint64_t v) {
    v |= 1;  // the same count, and 0 has one digit
    const unsigned guess = static_cast<unsigned>(std::bit_width(v)) * 1233 >> 12;
    return guess + (v >= kPowersOfTen[guess]);
}

// The `length` (at most 8) digits of `v` at `out`, two at a time from the end.
inline void writeShortDigits(char* out, std::uint32_t v, unsigned length) {
    char* at = out + length;
    while (v >= 100) {
        at -= 2;
        std::memcpy(at, kDigitPairs + v % 100 * 2, 2);
        v /= 100;
    }
    if (v >= 10)
        std::memcpy(at - 2, kDigitPairs + v * 2, 2);
    else
        at[-1] = static_cast<char>('0' + v);
}

// Eight digits of `v` (below 10^8) with leading zeros, in four independent
// pairs rather than a chain of divisions.
inline void writeEightDigits(char* out, std::uint32_t v) {
    const std::uint32_t high = v / 10000, low = v % 10000;
    std::memcpy(out, kDigitPairs + high / 100 * 2, 2);
    std::memcpy(out + 2, kDigitPairs + high % 100 * 2, 2);
    std::memcpy(out + 4, kDigitPairs + low / 100 * 2, 2);
    std::memcpy(out + 6, kDigitPairs + low % 100 * 2, 2);
}

/// Writes the `length` digits of `v` at `out`; `length` is decimalLength(v).
inline void writeDigits(char* out, std::uint64_t v, unsigned length) {
    if (length <= 8) {
        writeShortDigits(out, static_cast<std::uint32_t>(v), length);
        return;
    }
    const auto low = static_cast<std::uint32_t>(v % 100000000);
    v /= 100000000;
    if (length <= 16) {
        writeShortDigits(out, static_cast<std::uint32_t>(v), length - 8);
    } else {
        writeShortDigits(out, static_cast<std::uint32_t>(v / 100000000), length - 16);
        writeEightDigits(out + length - 16, static_cast<std::uint32_t>(v % 100000000));
    }
    writeEightDigits(out + length - 8, low);
}

/// Writes `v` in decimal, as std::to_chars does.
/// Writes the `length` digits of `v` with a point after the first, as a
/// real in scientific notation shows them ("1.2345", or "5" alone), and
/// returns the end.
inline char* writeMantissa(char* out, std::uint64_t v, unsigned length) {
    writeDigits(out + 1, v, length);
    out[0] = out[1];
    if (length == 1) return out + 1;
    out[1] = '.';
    return out + length + 1;
}

inline char* writeInteger(char* out, std::int64_t v) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(v);
    if (v < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;
    }
    const unsigned length = decimalLength(magnitude);
    writeDigits(out, magnitude, length);
    return out + length;
}

/// A real whose value is a whole number below 2^53 in magnitude, which most
/// reals in settings are (counts, sizes, coordinates), in the form
/// std::to_chars gives it: those digits are its shortest form, and it is
/// written in fixed notation unless scientific is shorter ("1e+05" for
/// 100000). Such a value keeps its digits in `digits`.
struct WholeReal {
    std::uint64_t digits;
    unsigned length;       // of `digits`
    unsigned significant;  // digits less the trailing zeros
    bool negative;

    /// False when `v` is not such a value; NaN and the infinities are not.
    bool of(double v) {
        constexpr double kLimit = 9007199254740992.0;  // 2^53
        if (!(v > -kLimit && v < kLimit)) return false;
        auto whole = static_cast<std::int64_t>(v);
        if (static_cast<double>(whole) != v) return false;
        negative = std::signbit(v);
        digits = static_cast<std::uint64_t>(whole < 0 ? -whole : whole);
        length = decimalLength(digits);
        significant = length;
        for (std::uint64_t d = digits; d != 0 && d % 10 == 0; d /= 10) --significant;
        return true;
    }

    // "1.5e+07": the exponent is below 16, so two digits; zero is "0".
    bool scientific() const { return digits != 0 && significant + (significant > 1) + 4 < length; }

    std::size_t textLength() const {
        return negative + (scientific() ? significant + (significant > 1) + 4 : length);
    }

    char* write(char* out) const {
        if (negative) *out++ = '-';
        if (!scientific()) {
            writeDigits(out, digits, length);
            return out + length;
        }
        std::uint64_t kept = digits;
        for (unsigned i = significant; i < length; ++i) kept /= 10;
        out = writeMantissa(out, kept, significant);
        unsigned exponent = length - 1;
        out[0] = 'e';
        out[1] = '+';
        std::memcpy(out + 2, kDigitPairs + exponent * 2, 2);
        return out + 4;
    }
};

/// The text of a date of whole seconds in the years 1 to 9999, as
/// appendDate() writes it: "2001-01-01 00:00:00 +0000". Dates with a
/// fraction of a second, whose digits are those of the shortest form of the
/// fraction, are left to appendDate().
class WholeDate {
public:
    static constexpr std::size_t kLength = 25;

    /// False when `seconds` is not a whole number of seconds in the years
    /// the text form holds.
    bool of(double seconds) {
        // 0001-01-01 00:00:00 and 10000-01-01 00:00:00, UTC.
        constexpr double kEarliest = -62135596800.0, kLatest = 253402300800.0;
        if (!(seconds >= kEarliest && seconds < kLatest)) return false;
        m_seconds = static_cast<std::int64_t>(seconds);
        return static_cast<double>(m_seconds) == seconds;
    }

    char* write(char* out) const {
        // Seconds since 0001-01-01, then days since 0000-03-01, by eras of
        // 400 years that start on the first of March, so that the leap day
        // ends a year (proleptic Gregorian). Every quantity is positive and
        // fits 32 bits, which keeps the divisions by constants cheap.
        const auto sinceYearOne = static_cast<std::uint64_t>(m_seconds + 62135596800);
        const auto days = static_cast<std::uint32_t>(sinceYearOne / 86400);
        const auto second = static_cast<std::uint32_t>(sinceYearOne - std::uint64_t{days} * 86400);
        const std::uint32_t sinceMarch = days + 306;
        const std::uint32_t era = sinceMarch / 146097, dayOfEra = sinceMarch % 146097;
        const std::uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const std::uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const std::uint32_t shifted = (5 * dayOfYear + 2) / 153;
        const std::uint32_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
        const std::uint32_t month = shifted < 10 ? shifted + 3 : shifted - 9;
        const std::uint32_t year = yearOfEra + era * 400 + (month <= 2);
        auto pair = [](char* at, std::uint32_t v) { std::memcpy(at, kDigitPairs + 2 * v, 2); };
        pair(out, year / 100);
        pair(out + 2, year % 100);
        out[4] = '-';
        pair(out + 5, month);
        out[7] = '-';
        pair(out + 8, day);
        out[10] = ' ';
        pair(out + 11, second / 3600);
        out[13] = ':';
        pair(out + 14, second / 60 % 60);
        out[16] = ':';
        pair(out + 17, second % 60);
        std::memcpy(out + 19, " +0000", 6);
        return out + kLength;
    }

private:
    std::int64_t m_seconds = 0;
};

/// The hex digits of data, in groups of four bytes with a space between
/// groups when `pretty`: the text between '<' and '>'.
inline std::size_t hexLength(std::size_t n, bool pretty) { return 2 * n + (pretty && n > 0 ? (n - 1) / 4 : 0); }

/// How many bytes the kernels' writeHex() (openstep_hex_sse2.h,
/// openstep_hex_portable.h) may store past the text it writes.
inline constexpr std::size_t kHexOverrun = 36;

}  // namespace ns::plist::detail::writing
