// The writer's string kernels with SSE2: sixteen bytes are classified at
// once. The names and contracts are those of openstep_quoting_portable.h.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/plist/openstep_quoting.h"
#include "platform/plist/openstep_quoting_portable.h"

namespace ns::plist::detail::quoting::sse2 {

inline __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

/// Bit i set when byte i is a letter or digit. A byte is in [lo, hi] when
/// adding 0x80 - lo takes it to the bottom of the signed range, below
/// -0x80 + (hi - lo + 1); bytes from 0x80 up land above it.
inline unsigned plainMask(__m128i v) {
    __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x80 - '0')), _mm_set1_epi8(-0x80 + 10));
    // Setting bit 5 folds 'A'-'Z' onto 'a'-'z' and moves no other byte into it.
    __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(folded, _mm_set1_epi8(0x80 - 'a')), _mm_set1_epi8(-0x80 + 26));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, letter)));
}

/// Bit i set when byte i is a stop; see BlockMasks. Signed compares: bytes
/// from 0x80 up are negative, so they fall below 0x20, which makes them stops.
inline unsigned stopMask(__m128i v) {
    __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    return static_cast<unsigned>(_mm_movemask_epi8(stop));
}

inline BlockMasks classifyBlock(const char* block) {
    const __m128i v = load(block);
    BlockMasks m;
    m.notPlain = ~plainMask(v) & 0xFFFFu;
    m.stops = stopMask(v);
    m.high = static_cast<unsigned>(_mm_movemask_epi8(v));
    return m;
}

// A short string is read as one block of its storage, which holds its
// capacity and a terminator, so that a block from its start stays within it
// even when the string is shorter; the bytes past the string are masked off.
// Storage smaller than a block, which no library's inline buffer is, takes
// the portable way.
inline bool readsAsBlock(const std::string& s) { return s.capacity() + 1 >= kBlockSize; }

// Out of line, so that the registers it needs are not saved on the way to
// the vector test.
[[gnu::noinline, gnu::cold]] inline ShortForm shortFormOfSmallStorage(const std::string& s) {
    return portable::shortForm(s);
}

inline ShortForm shortForm(const std::string& s) {
    if (!readsAsBlock(s)) [[unlikely]]
        return shortFormOfSmallStorage(s);
    const __m128i v = load(s.data());
    const unsigned past = 0xFFFFu << s.size();
    if (((plainMask(v) | past) & 0xFFFFu) == 0xFFFFu) return ShortForm::Bare;
    return stopMask(v) & ~past ? ShortForm::Escaped : ShortForm::Quoted;
}

template <class Escaped>
[[gnu::always_inline]] inline char* writeShortString(char* w, const std::string& s, Escaped&& escaped) {
    if (!readsAsBlock(s)) [[unlikely]]
        return portable::writeShortString(w, s, escaped);
    const std::size_t n = s.size();
    const __m128i v = load(s.data());
    const unsigned past = 0xFFFFu << n;
    // Every letter or digit: no stops either.
    if (((plainMask(v) | past) & 0xFFFFu) == 0xFFFFu) {
        store(w, v);
        return w + n;
    }
    if (stopMask(v) & ~past) [[unlikely]]
        return escaped(w);
    *w = '"';
    store(w + 1, v);
    w[n + 1] = '"';
    return w + n + 2;
}

// Long strings are nearly always quoted: each block is stored one place on
// as it is classified, and in the rare string of letters and digits only,
// moved back. A stop ends the copy, and the string goes to `escaped`.
template <class Escaped>
inline char* writeLongString(char* w, const char* p, std::size_t n, Escaped&& escaped) {
    *w = '"';
    unsigned stops = 0, plain = 0xFFFFu;
    for (std::size_t i = 0; i + kBlockSize < n && !stops; i += kBlockSize) {
        const __m128i v = load(p + i);
        stops |= stopMask(v);
        plain &= plainMask(v);
        store(w + 1 + i, v);
    }
    // The last block ends with the string, overlapping the one before.
    const __m128i last = load(p + n - kBlockSize);
    stops |= stopMask(last);
    plain &= plainMask(last);
    if (stops) [[unlikely]]
        return escaped(w);
    store(w + 1 + n - kBlockSize, last);
    if (plain == 0xFFFFu) [[unlikely]] {
        std::memmove(w, w + 1, n);
        return w + n;
    }
    w[n + 1] = '"';
    return w + n + 2;
}

// Signed compares: the bytes from 0x80 up are the negative ones.
[[gnu::always_inline]] inline EscapeMasks<unsigned> classifyForEscapes(const char* block) {
    const __m128i v = load(block);
    EscapeMasks<unsigned> m;
    m.high = static_cast<unsigned>(_mm_movemask_epi8(v));
    m.escaped = stopMask(v) & ~m.high;
    if (!m.high) return m;
    auto byte = [](unsigned b) { return _mm_set1_epi8(static_cast<char>(b)); };
    auto mask = [](__m128i x) { return static_cast<unsigned>(_mm_movemask_epi8(x)); };
    const __m128i c0OrC1 = _mm_cmpeq_epi8(_mm_and_si128(v, byte(0xFE)), byte(0xC0));
    const __m128i e0OrEd = _mm_or_si128(_mm_cmpeq_epi8(v, byte(0xE0)), _mm_cmpeq_epi8(v, byte(0xED)));
    m.continuation = mask(_mm_cmplt_epi8(v, byte(0xC0)));
    m.lead4 = mask(_mm_cmpgt_epi8(v, byte(0xEF))) & m.high;
    m.lead3 = mask(_mm_cmpgt_epi8(v, byte(0xDF))) & m.high & ~m.lead4;
    m.checked = mask(_mm_or_si128(c0OrC1, e0OrEd)) | m.lead4;
    return m;
}

inline void copyBlock(char* to, const char* from) { store(to, load(from)); }

}  // namespace ns::plist::detail::quoting::sse2
