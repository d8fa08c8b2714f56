// The lexical layer of the OpenStep reader: character classes and the
// scanners that step over runs of plain characters several bytes at a time.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/plist/source_text.h"

namespace ns::plist::detail::lexing {

// Character classes, one table lookup per byte on the hot paths.
enum : std::uint8_t {
    kSpace = 1,      // skipped between elements
    kBare = 2,       // may stand in a bare string
    kQuoteStop = 4,  // ends the plain run of a quoted string: '"', '\\', bytes >= 0x80
    kHex = 8,
    kBareRun = 16,   // bare, and cannot open a comment: all bare characters but '/'
};

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> t{};
    for (int c : {' ', '\t', '\n', '\r', '\f', '\v'}) t[c] |= kSpace;
    // Printable ASCII but for the characters that delimit the notation, as the
    // widest of the other readers take it; a bare string that other readers
    // would split is never written, since the writer quotes all but letters
    // and digits.
    for (int c = 0x21; c < 0x7F; ++c) t[c] |= kBare;
    for (int c : {'"', '\'', '(', ')', ',', ';', '<', '=', '>', '[', '\\', ']', '{', '}'}) t[c] &= ~kBare;
    for (int c = 0; c < 0x100; ++c)
        if ((t[c] & kBare) && c != '/') t[c] |= kBareRun;
    t['"'] |= kQuoteStop;
    t['\\'] |= kQuoteStop;
    for (int c = 0x80; c < 0x100; ++c) t[c] |= kQuoteStop;
    for (int c = '0'; c <= '9'; ++c) t[c] |= kHex;
    for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHex;
    for (int c = 'A'; c <= 'F'; ++c) t[c] |= kHex;
    return t;
}
inline constexpr auto kClasses = makeClasses();

inline std::uint8_t classOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// The first byte in [p, end) that ends the plain run of a quoted string ('"',
// '\\' or a byte >= 0x80), or end. Eight bytes at a time: the text of a file
// is mostly such runs, and testing a byte at a time costs several
// instructions per byte.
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

// The first byte in [p, end) that is not kBareRun, four bytes a step.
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

inline int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Where a string with escapes is unescaped: a scratch string written through
// a raw pointer, since such strings are built a character at a time.
class Builder {
public:
    explicit Builder(std::string& text) : m_text(text) {}

    void put(const char* p, std::size_t n) {
        std::memcpy(room(n), p, n);
        m_size += n;
    }
    void put(char c) {
        *room(1) = c;
        ++m_size;
    }
    void putUtf8(std::uint32_t codePoint) { m_size += encodeUtf8(room(4), codePoint); }
    std::string_view text() const { return std::string_view(m_text.data(), m_size); }
    void reserve(std::size_t n) {
        if (m_text.size() < n) m_text.resize(n);
    }

private:
    char* room(std::size_t n) {
        if (m_text.size() - m_size < n) m_text.resize(std::max(m_text.size() * 2, m_size + n + 64));
        return m_text.data() + m_size;
    }

    std::string& m_text;
    std::size_t m_size = 0;
};

}  // namespace ns::plist::detail::lexing
