// The writer's string kernels for any processor: strings are classified a
// word at a time (ShortString) or through the character table, a block at a
// time. openstep_kernels.h picks these or the SSE2 ones, which have the same
// names and contracts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/plist/openstep_quoting.h"

namespace ns::plist::detail::quoting::portable {

/// The masks of the sixteen bytes at `block`.
inline BlockMasks classifyBlock(const char* block) { return classifyBytes(block); }

/// How the string `s`, of 1 to kBlockSize bytes, is written.
inline ShortForm shortForm(const std::string& s) {
    const ShortString bytes(s.data(), s.size());
    if (bytes.hasStops()) return ShortForm::Escaped;
    return bytes.isPlain() ? ShortForm::Bare : ShortForm::Quoted;
}

/// Writes `s`, of 1 to kBlockSize bytes, at `w`, bare or quoted, and returns
/// the cursor after it; a string that needs escapes is handed to `escaped`
/// (called with `w`), whose result is returned. Expects room for the string,
/// its quotes and a block.
template <class Escaped>
[[gnu::always_inline]] inline char* writeShortString(char* w, const std::string& s, Escaped&& escaped) {
    const std::size_t n = s.size();
    const ShortString bytes(s.data(), n);
    if (bytes.hasStops()) [[unlikely]]
        return escaped(w);
    // A branch rather than arithmetic on the cursor: once predicted, the
    // next piece need not wait for the test.
    if (bytes.isPlain()) {
        bytes.store(w);
        return w + n;
    }
    *w = '"';
    bytes.store(w + 1);
    w[n + 1] = '"';
    return w + n + 2;
}

/// Writes the `n` (more than kBlockSize) bytes at `p` as writeShortString()
/// does a short string; expects room for them, their quotes and a block.
template <class Escaped>
inline char* writeLongString(char* w, const char* p, std::size_t n, Escaped&& escaped) {
    unsigned notPlain = 0;
    for (std::size_t i = 0; i < n; i += kBlockSize) {
        // The last block overlaps the one before it.
        const BlockMasks m = classifyBlock(p + std::min(i, n - kBlockSize));
        if (m.stops) return escaped(w);
        notPlain |= m.notPlain;
    }
    const bool quoted = notPlain != 0;
    if (quoted) *w++ = '"';
    std::size_t i = 0;
    for (; i + kBlockSize <= n; i += kBlockSize) std::memcpy(w + i, p + i, kBlockSize);
    if (i < n) std::memcpy(w + n - kBlockSize, p + n - kBlockSize, kBlockSize);
    w += n;
    if (quoted) *w++ = '"';
    return w;
}

/// The masks writeEscaped() walks, of the sixteen bytes at `block`.
inline EscapeMasks<unsigned> classifyForEscapes(const char* block) {
    EscapeMasks<unsigned> m;
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        const auto c = static_cast<unsigned char>(block[i]);
        auto set = [i](unsigned& bits, bool on) { bits |= static_cast<unsigned>(on) << i; };
        set(m.escaped, c < 0x80 && (classOf(block[i]) & kEscaped));
        set(m.high, c >= 0x80);
        set(m.continuation, c >= 0x80 && c <= 0xBF);
        set(m.lead3, c >= 0xE0 && c <= 0xEF);
        set(m.lead4, c >= 0xF0);
        set(m.checked, c == 0xC0 || c == 0xC1 || c == 0xE0 || c == 0xED || c >= 0xF0);
    }
    return m;
}

/// Copies the sixteen bytes at `from` to `to`.
inline void copyBlock(char* to, const char* from) { std::memcpy(to, from, kBlockSize); }

}  // namespace ns::plist::detail::quoting::portable
