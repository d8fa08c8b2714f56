// Shortest text of a double. The library's std::to_chars takes 35 to 50 ns
// here for a real of sixteen or seventeen digits (a third, a ratio), a fifth
// of writing a typical settings group; this takes about 24 ns to the same
// digits and the same form.
//
// The digits: a double is c 2^q, and any decimal within half a unit in the
// last place on either side reads back as it (the halfway points too when c
// is even, since reading rounds ties to even). Scaled by 10^-k for the k
// that makes that interval between one and ten units wide, the interval
// holds one or two whole numbers, s and s + 1 with s the whole part of the
// scaled double, and at most one multiple of ten. A multiple of ten inside
// is shorter by a digit; else the one of s and s + 1 inside, or the closer
// of the two (the even one on a tie). The scaling multiplies by a 126-bit
// approximation of 10^-k from above and keeps, besides the whole part, only
// whether anything is left over (round to odd), which the comparisons with
// the even numbers 4s, 4s + 2 and 4s + 4 need: the method's paper shows
// that is enough for every double.
#include "platform/plist/openstep_reals.h"

#include <array>
#include <bit>
#include <charconv>

#include "platform/plist/openstep_typed_text.h"

namespace ns::plist::detail::writing {

namespace {

using namespace reals_detail;
using std::uint64_t;
using Wide = unsigned __int128;

constexpr int kMinK = -324, kMaxK = 292;  // floorLog10Pow2 of the least and the greatest q
constexpr uint64_t kLow63 = (uint64_t{1} << 63) - 1;

// g = floor(10^-k 2^(125 - floorLog2Pow10(-k))) + 1, which lies in [2^125,
// 2^126], as g1 2^63 + g0.
struct Power {
    uint64_t g1, g0;
};

// Whole numbers of up to 1152 bits, for working out the table.
struct Big {
    static constexpr int kWords = 36;
    std::array<std::uint32_t, kWords> w{};

    constexpr void timesTen() {
        uint64_t carry = 0;
        for (auto& word : w) {
            uint64_t x = uint64_t{word} * 10 + carry;
            word = static_cast<std::uint32_t>(x);
            carry = x >> 32;
        }
    }
    constexpr void divideByTen() {
        uint64_t rest = 0;
        for (int i = kWords - 1; i >= 0; --i) {
            uint64_t x = rest << 32 | w[i];
            w[i] = static_cast<std::uint32_t>(x / 10);
            rest = x % 10;
        }
    }
    constexpr int bitLength() const {
        for (int i = kWords - 1; i >= 0; --i)
            if (w[i]) return i * 32 + 32 - std::countl_zero(w[i]);
        return 0;
    }
    // floor(this / 2^shift) when shift >= 0, this 2^-shift otherwise; the
    // result is below 2^128.
    constexpr Wide scaled(int shift) const {
        Wide r = 0;
        if (shift < 0) {
            for (int i = 3; i >= 0; --i) r = r << 32 | w[i];
            return r << -shift;
        }
        for (int bit = 127; bit >= 0; --bit) {
            int from = shift + bit;
            bool set = from / 32 < kWords && (w[from / 32] >> (from % 32) & 1);
            r = r << 1 | Wide{set};
        }
        return r;
    }
};

// The table, worked out while compiling from the exact powers of ten.
constexpr auto kPowers = [] {
    std::array<Power, kMaxK - kMinK + 1> t{};
    auto store = [&t](int k, Wide g) {
        t[k - kMinK] = {static_cast<uint64_t>(g >> 63), static_cast<uint64_t>(g) & kLow63};
    };
    // k <= 0: 10^-k is whole, with floorLog2Pow10(-k) = its bit length - 1.
    Big power;
    power.w[0] = 1;
    std::array<int, kMaxK + 1> lengths{};
    for (int n = 0; n <= -kMinK; ++n) {
        int e = power.bitLength() - 1;
        if (n <= kMaxK) lengths[n] = e + 1;
        store(-n, power.scaled(e - 125) + 1);
        power.timesTen();
    }
    // k > 0: floorLog2Pow10(-k) = -(bit length of 10^k), and
    // floor(2^(125 + length) / 10^k) = floor(floor(2^1120 / 10^k) / 2^(995 - length)).
    Big quotient;
    quotient.w[1120 / 32] = std::uint32_t{1} << (1120 % 32);
    for (int k = 1; k <= kMaxK; ++k) {
        quotient.divideByTen();
        store(k, quotient.scaled(1120 - 125 - lengths[k]) + 1);
    }
    return t;
}();

uint64_t multiplyHigh(uint64_t a, uint64_t b) { return static_cast<uint64_t>(Wide{a} * b >> 64); }

// cp g 2^-127, rounded down, with the lowest bit set when anything was
// left over.
uint64_t roundToOdd(const Power& g, uint64_t cp) {
    uint64_t x1 = multiplyHigh(g.g0, cp);
    uint64_t y0 = g.g1 * cp;
    uint64_t y1 = multiplyHigh(g.g1, cp);
    uint64_t z = (y0 >> 1) + x1;
    uint64_t whole = y1 + (z >> 63);
    return whole | (((z & kLow63) + kLow63) >> 63);
}

struct Decimal {
    uint64_t digits;
    int exponent;
};

// The shortest decimal that reads back as c 2^q, the closest of those (the
// even one on a tie), possibly with trailing zeros.
Decimal shortest(uint64_t c, int q, bool lowestExponent) {
    constexpr uint64_t kHidden = uint64_t{1} << 52;
    const uint64_t out = c & 1;  // an odd c leaves out the halfway points
    const uint64_t cb = c << 2, cbr = cb + 2;
    uint64_t cbl;
    int k;
    if (c != kHidden || lowestExponent) {
        cbl = cb - 2;
        k = floorLog10Pow2(q);
    } else {
        // The double below is closer than the one above: a power of two.
        cbl = cb - 1;
        k = floorLog10ThreeQuartersPow2(q);
    }
    const int h = q + floorLog2Pow10(-k) + 2;
    const Power& g = kPowers[k - kMinK];
    const uint64_t vb = roundToOdd(g, cb << h);
    const uint64_t vbl = roundToOdd(g, cbl << h);
    const uint64_t vbr = roundToOdd(g, cbr << h);
    const uint64_t s = vb >> 2, t = s + 1;
    // Which of these wins depends on the digits of the value, which no
    // branch predictor foresees: all are worked out and one is picked.
    const uint64_t sp = s / 10, sp10 = sp * 10, tp10 = sp10 + 10;
    const bool upIn = vbl + out <= sp10 << 2;
    const bool wpIn = (tp10 << 2) + out <= vbr;
    const bool uIn = vbl + out <= s << 2;
    const bool wIn = (t << 2) + out <= vbr;
    const auto nearer = static_cast<std::int64_t>(vb - ((s + t) << 1));
    uint64_t digits = nearer < 0 || (nearer == 0 && (s & 1) == 0) ? s : t;
    digits = uIn != wIn ? (uIn ? s : t) : digits;
    // Below ten, a multiple of ten would not be shorter than s.
    const bool shorter = s >= 10 && upIn != wpIn;
    return {shorter ? sp + wpIn : digits, k + shorter};
}

void dropTrailingZeros(Decimal& d) {
    while (d.digits % 100000000 == 0) {
        d.digits /= 100000000;
        d.exponent += 8;
    }
    if (d.digits % 10000 == 0) {
        d.digits /= 10000;
        d.exponent += 4;
    }
    if (d.digits % 100 == 0) {
        d.digits /= 100;
        d.exponent += 2;
    }
    if (d.digits % 10 == 0) {
        d.digits /= 10;
        d.exponent += 1;
    }
}

}  // namespace

char* writeReal(char* out, double value) {
    WholeReal whole;
    if (whole.of(value)) return whole.write(out);
    const auto bits = std::bit_cast<uint64_t>(value);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    const auto biased = static_cast<int>(bits >> 52 & 0x7FF);
    if (biased == 0x7FF) return std::to_chars(out, out + kLongestReal, value).ptr;  // NaN and the infinities
    // Zero is whole; a subnormal has no hidden bit and the least exponent.
    Decimal d = biased ? shortest(fraction | uint64_t{1} << 52, biased - 1075, false) : shortest(fraction, -1074, true);
    // Most reals have no trailing zeros left; those of a few digits (0.5,
    // 1.25) have many.
    if (d.digits % 10 == 0) dropTrailingZeros(d);
    const auto length = static_cast<int>(decimalLength(d.digits));
    const int scientificExponent = d.exponent + length - 1;
    const int absExponent = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    const int scientificLength = length + (length > 1) + 2 + (absExponent >= 100 ? 3 : 2);
    const int fixedLength = d.exponent >= 0 ? length + d.exponent
                            : -d.exponent < length ? length + 1
                                                   : 1 - scientificExponent + length;
    if (bits >> 63) *out++ = '-';
    if (fixedLength <= scientificLength) {
        // A whole number of more digits than a double keeps exactly; the
        // library writes its digits in a way of its own.
        if (d.exponent >= 0) return std::to_chars(out, out + kLongestReal, value < 0 ? -value : value).ptr;
        if (scientificExponent >= 0) {
            // "123.45": the digits one place on, and those of the whole
            // part moved back before the point. Byte by byte: a wider load
            // of digits just stored two at a time would wait for the stores
            // to reach the cache, and the volatile view keeps the compiler
            // from making the loop a call to memmove, which loads wide.
            const int before = scientificExponent + 1;
            writeDigits(out + 1, d.digits, static_cast<unsigned>(length));
            const volatile char* digits = out + 1;
            for (int i = 0; i < before; ++i) out[i] = digits[i];
            out[before] = '.';
            return out + length + 1;
        }
        // "0.00123"
        const int zeros = -scientificExponent - 1;
        out[0] = '0';
        out[1] = '.';
        std::memset(out + 2, '0', static_cast<std::size_t>(zeros));
        writeDigits(out + 2 + zeros, d.digits, static_cast<unsigned>(length));
        return out + 2 + zeros + length;
    }
    // "1.2345e-07", "5e-324"
    out = writeMantissa(out, d.digits, static_cast<unsigned>(length));
    *out++ = 'e';
    *out++ = scientificExponent < 0 ? '-' : '+';
    if (absExponent >= 100) {
        *out++ = static_cast<char>('0' + absExponent / 100);
        std::memcpy(out, kDigitPairs + 2 * (absExponent % 100), 2);
    } else {
        std::memcpy(out, kDigitPairs + 2 * absExponent, 2);
    }
    return out + 2;
}

}  // namespace ns::plist::detail::writing
