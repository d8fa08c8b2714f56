// The scanners of the OpenStep reader for any processor: a table lookup per
// byte, and for quoted strings, which hold most of a file's text, a word at a
// time. openstep_kernels.h picks these or the vector ones.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/plist/openstep_lexing.h"

namespace ns::plist::detail::lexing::portable {

// The first byte in [p, end) that is not white space, or end.
inline const char* skipSpaceRun(const char* p, const char* end) {
    while (p < end && (classOf(*p) & kSpace)) ++p;
    return p;
}

// The first byte in [p, end) that ends the plain run of a quoted string ('"',
// '\\' or a byte >= 0x80), or end. Eight bytes at a time: testing a byte at a
// time costs several instructions per byte.
inline const char* skipQuotedRun(const char* p, const char* end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    auto zeroBytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    // Escapes often come in a row: check the first byte alone before a word.
    if (p < end && (classOf(*p) & kQuoteStop)) return p;
    // The carry argument below holds for little-endian words only.
    while (std::endian::native == std::endian::little && end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // High bits mark the stops; a byte >= 0x80 marks itself. A borrow can
        // mark a byte after a true stop, never before one, so the first mark
        // is exact.
        std::uint64_t stops = zeroBytes(w ^ (kOnes * '"')) | zeroBytes(w ^ (kOnes * '\\')) | (w & kHigh);
        if (stops) return p + std::countr_zero(stops) / 8;
        p += 8;
    }
    while (p < end && !(classOf(*p) & kQuoteStop)) ++p;
    return p;
}

// The first byte in [p, end) that is not kBareRun, or end; four bytes a step.
inline const char* skipBareRun(const char* p, const char* end) {
    while (end - p >= 4) {
        if (!(classOf(p[0]) & kBareRun)) return p;
        if (!(classOf(p[1]) & kBareRun)) return p + 1;
        if (!(classOf(p[2]) & kBareRun)) return p + 2;
        if (!(classOf(p[3]) & kBareRun)) return p + 3;
        p += 4;
    }
    while (p < end && (classOf(*p) & kBareRun)) ++p;
    return p;
}

}  // namespace ns::plist::detail::lexing::portable
