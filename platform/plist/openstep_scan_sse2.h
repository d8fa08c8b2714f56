// The scanners of the OpenStep reader with SSE2, which every x86-64 processor
// has: sixteen bytes are classified at once, and the first byte that ends a
// run is found without a branch per byte.
//
// A block is loaded only where sixteen bytes remain before the end; the last
// few bytes of the input are taken one at a time, so no load reaches past it.
// The names and contracts are those of openstep_scan_portable.h.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "platform/plist/openstep_lexing.h"

namespace ns::plist::detail::lexing::sse2 {

inline constexpr std::ptrdiff_t kBlock = 16;

inline __m128i bytes(char c) { return _mm_set1_epi8(c); }

// Each classifier marks, in bit i, whether byte i of the block is in its class.

inline std::uint32_t spaceBits(__m128i x) {
    // '\t' to '\r' are 9 to 13: less 9, they are the bytes of at most 4, unsigned.
    const __m128i fromTab = _mm_sub_epi8(x, bytes('\t'));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, bytes(4)), fromTab);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(controls, _mm_cmpeq_epi8(x, bytes(' ')))));
}

inline std::uint32_t quoteStopBits(__m128i x) {
    // A byte >= 0x80 carries its own mark in its high bit.
    const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(x, bytes('"')), _mm_cmpeq_epi8(x, bytes('\\')));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(marks, x)));
}

inline std::uint32_t bareRunBits(__m128i x) {
    // Whether lo <= x <= hi, unsigned: x - lo is then at most hi - lo.
    auto within = [&](char lo, char hi) {
        const __m128i fromLo = _mm_sub_epi8(x, bytes(lo));
        return _mm_cmpeq_epi8(_mm_min_epu8(fromLo, bytes(static_cast<char>(hi - lo))), fromLo);
    };
    // The delimiters among printable ASCII, and '/', which may open a comment.
    __m128i delimiters = _mm_or_si128(within('\'', ')'), within(';', '>'));
    delimiters = _mm_or_si128(delimiters, within('[', ']'));
    delimiters = _mm_or_si128(delimiters, _mm_or_si128(_mm_cmpeq_epi8(x, bytes('"')), _mm_cmpeq_epi8(x, bytes(','))));
    delimiters = _mm_or_si128(delimiters, _mm_or_si128(_mm_cmpeq_epi8(x, bytes('{')), _mm_cmpeq_epi8(x, bytes('}'))));
    delimiters = _mm_or_si128(delimiters, _mm_cmpeq_epi8(x, bytes('/')));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(delimiters, within('!', '~'))));
}

// The first byte in [p, end) that is in class kClass (when kStopInClass) or
// is not (otherwise), or end. `bits` marks the bytes of a block in the class.
template <std::uint8_t kClass, bool kStopInClass, class Bits>
inline const char* scan(const char* p, const char* end, Bits bits) {
    while (end - p >= kBlock) {
        const std::uint32_t in = bits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const std::uint32_t stops = kStopInClass ? in : ~in & 0xFFFFu;
        if (stops) return p + std::countr_zero(stops);
        p += kBlock;
    }
    while (p < end && static_cast<bool>(classOf(*p) & kClass) != kStopInClass) ++p;
    return p;
}

// The first byte in [p, end) that is not white space, or end.
inline const char* skipSpaceRun(const char* p, const char* end) { return scan<kSpace, false>(p, end, spaceBits); }

// The first byte in [p, end) that ends the plain run of a quoted string ('"',
// '\\' or a byte >= 0x80), or end.
inline const char* skipQuotedRun(const char* p, const char* end) {
    // Empty strings and escapes in a row are common: the first byte alone
    // answers for them.
    if (p < end && (classOf(*p) & kQuoteStop)) return p;
    return scan<kQuoteStop, true>(p, end, quoteStopBits);
}

// The first byte in [p, end) that is not kBareRun, or end.
inline const char* skipBareRun(const char* p, const char* end) { return scan<kBareRun, false>(p, end, bareRunBits); }

}  // namespace ns::plist::detail::lexing::sse2
