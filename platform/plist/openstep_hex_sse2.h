// The writer's kernel for the digits of data with SSE2: sixteen bytes of data
// become thirty-two digits at once. The name and contract are those of
// openstep_hex_portable.h.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/plist/openstep_typed_text.h"

namespace ns::plist::detail::writing::sse2 {

template <bool kPretty>
char* writeHex(char* out, const std::uint8_t* bytes, std::size_t n) {
    // Each nibble becomes '0' + nibble, and those above 9 move on by
    // 'a' - '9' - 1 to the letters.
    const __m128i low = _mm_set1_epi8(0x0F), nine = _mm_set1_epi8(9), zero = _mm_set1_epi8('0'),
                  toLetters = _mm_set1_epi8('a' - '9' - 1);
    auto digits = [&](__m128i nibbles) {
        return _mm_add_epi8(_mm_add_epi8(nibbles, zero), _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), toLetters));
    };
    for (std::size_t i = 0; i < n; i += 16) {
        const std::size_t k = n - i < 16 ? n - i : 16;
        __m128i v;
        if (k == 16) {
            v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        } else {
            alignas(16) std::uint8_t tail[16] = {};
            std::memcpy(tail, bytes + i, k);
            v = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
        }
        __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), low), rest = _mm_and_si128(v, low);
        __m128i first = digits(_mm_unpacklo_epi8(high, rest)), second = digits(_mm_unpackhi_epi8(high, rest));
        if constexpr (kPretty) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), first);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 9), _mm_unpackhi_epi64(first, first));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 18), second);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 27), _mm_unpackhi_epi64(second, second));
            out[8] = out[17] = out[26] = out[35] = ' ';
            out += k == 16 && i + 16 < n ? 36 : hexLength(k, true);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
            out += 2 * k;
        }
    }
    return out;
}

}  // namespace ns::plist::detail::writing::sse2
