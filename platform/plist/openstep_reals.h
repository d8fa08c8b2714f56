// The shortest text of a real, as the writer stores it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ns::plist::detail::writing {

/// The most writeReal() writes: "-2.2250738585072014e-308".
inline constexpr std::size_t kLongestReal = 24;

/// Writes at `out` the text std::to_chars(out, out + kLongestReal, value)
/// writes, the shortest that reads back as `value`, in fixed notation
/// unless scientific is shorter, and returns the end of it; it stores
/// nothing past that. The digits come from the Schubfach method
/// (Giulietti, "The Schubfach way to render doubles"), a few times faster
/// than the library's way to the same digits; the few values it leaves
/// aside go to std::to_chars.
char* writeReal(char* out, double value);

namespace reals_detail {

// floor(log10(2^e)), floor(log10(3/4 2^e)) and floor(log2(10^e)) by fixed
// point arithmetic, exact for the exponents of a double (the tests check
// every one).
constexpr int floorLog10Pow2(int e) { return static_cast<int>((std::int64_t{e} * 661971961083) >> 41); }
constexpr int floorLog10ThreeQuartersPow2(int e) {
    return static_cast<int>((std::int64_t{e} * 661971961083 - 274743187321) >> 41);
}
constexpr int floorLog2Pow10(int e) { return static_cast<int>((std::int64_t{e} * 913124641741) >> 38); }

}  // namespace reals_detail

}  // namespace ns::plist::detail::writing
