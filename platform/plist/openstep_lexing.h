// The lexical layer of the OpenStep reader: character classes, hexadecimal
// digits and the builder of unescaped text. The scanners that step over runs
// of a class several bytes at a time are kernels (openstep_kernels.h).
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
    kGap = 32,       // may start what lies between elements: white space and '/'
};

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> t{};
    for (int c : {' ', '\t', '\n', '\r', '\f', '\v'}) t[c] |= kSpace | kGap;
    t['/'] |= kGap;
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

// The value of a hexadecimal digit, -1 for any other byte: a table, as the
// digits of data come in no order a branch could predict.
constexpr std::array<std::int8_t, 256> makeHexDigits() {
    std::array<std::int8_t, 256> t{};
    for (int c = 0; c < 0x100; ++c) t[c] = -1;
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
    return t;
}
inline constexpr auto kHexDigits = makeHexDigits();

inline int hexDigit(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

// The four bytes that eight hexadecimal digits at `p` stand for, stored at
// `out`; false, storing nothing, when any of the eight is not a digit. The
// digits are read as one word and checked and converted all at once, as the
// writer's groups of data come eight digits at a time.
inline bool decodeHexGroup(const char* p, std::uint8_t* out) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    if (x & kHigh) return false;
    // With every byte below 0x80, adding to each byte carries into none:
    // bit 7 of a byte then tells whether it is at least `lo`, or above `hi`.
    auto within = [](std::uint64_t v, unsigned lo, unsigned hi) {
        const std::uint64_t atLeast = v + (0x80 - lo) * kOnes;
        const std::uint64_t above = v + (0x7F - hi) * kOnes;
        return atLeast & ~above & kHigh;
    };
    const std::uint64_t digits = within(x, '0', '9');
    const std::uint64_t letters = within(x | 0x2020202020202020u, 'a', 'f');
    if ((digits | letters) != kHigh) return false;
    // A letter's low four bits are 1 to 6: nine more make its value.
    std::uint64_t v = (x & 0x0F0F0F0F0F0F0F0Fu) + (letters >> 7) * 9;
    if constexpr (std::endian::native == std::endian::little) {
        // Byte 2k becomes digit 2k shifted up and digit 2k + 1 beside it; the
        // even bytes then close up into the low four.
        v = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFu;
        v = (v | (v >> 8)) & 0x0000FFFF0000FFFFu;
        v = v | (v >> 16);
        const std::uint32_t four = static_cast<std::uint32_t>(v);
        std::memcpy(out, &four, 4);
    } else {
        for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(hexDigit(p[2 * i]) << 4 | hexDigit(p[2 * i + 1]));
    }
    return true;
}

// What a backslash and the byte after it stand for: the control characters
// of the C escapes, and any other ASCII character itself. -1 for what takes
// more than a table: `\U` (and `\u`, which other readers take as the same
// escape), octal digits, and the lead bytes of UTF-8.
constexpr std::array<std::int16_t, 256> makeEscapes() {
    std::array<std::int16_t, 256> t{};
    for (int c = 0; c < 0x100; ++c) t[c] = static_cast<std::int16_t>(c < 0x80 ? c : -1);
    for (int c = '0'; c <= '7'; ++c) t[c] = -1;
    t['U'] = -1;
    t['u'] = -1;
    t['a'] = '\a';
    t['b'] = '\b';
    t['f'] = '\f';
    t['n'] = '\n';
    t['r'] = '\r';
    t['t'] = '\t';
    t['v'] = '\v';
    return t;
}
inline constexpr auto kEscapes = makeEscapes();

inline int escapeValue(char c) { return kEscapes[static_cast<unsigned char>(c)]; }

// The quote that closes a string whose text starts at `from`: the first one
// after an even number of backslashes. Null when there is none.
inline const char* closingQuote(const char* from, const char* end) {
    for (const char* q = from;; ++q) {
        q = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
        if (!q) return nullptr;
        std::size_t backslashes = 0;
        while (q - backslashes > from && q[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return q;
    }
}

// Where a string with escapes is unescaped: a scratch string written through
// a raw pointer, since such strings are built a character at a time. The
// scratch keeps its storage from one string to the next.
class Builder {
public:
    // `from` and `end` bound the text of the string as written.
    Builder(std::string& text, const char* from, const char* end) : m_text(text), m_from(from), m_end(end) {}

    // Runs between escapes are short: up to a word's worth is copied as a
    // whole word where the text and the scratch both hold one, a move or two
    // instead of a call, and only its first `n` bytes count.
    void put(const char* p, std::size_t n) {
        if (n <= kWord && m_end - p >= static_cast<std::ptrdiff_t>(kWord))
            std::memcpy(room(kWord), p, kWord);
        else
            std::memcpy(room(n), p, n);
        m_size += n;
    }
    void put(char c) {
        *room(1) = c;
        ++m_size;
    }
    void putUtf8(std::uint32_t codePoint) { m_size += encodeUtf8(room(4), codePoint); }
    std::string_view text() const { return std::string_view(m_text.data(), m_size); }

private:
    char* room(std::size_t n) {
        if (m_text.size() - m_size < n) grow(n);
        return m_text.data() + m_size;
    }

    // No escape makes the text longer than it is written, so the first time
    // the scratch is too small for a string, it grows to the string's length
    // up to its closing quote: one step, however many escapes follow. Only a
    // string without one (an error) grows twice as large at a time.
    void grow(std::size_t n) {
        std::size_t want = std::max(m_text.size() * 2, m_size + n + 64);
        if (m_from) {
            if (const char* close = closingQuote(m_from, m_end))
                want = std::max(m_size + n, static_cast<std::size_t>(close - m_from) + 4 + kWord);
            m_from = nullptr;
        }
        m_text.resize(want);
    }

    static constexpr std::size_t kWord = 16;

    std::string& m_text;
    const char* m_from;  // null once the closing quote was looked for
    const char* m_end;
    std::size_t m_size = 0;
};

}  // namespace ns::plist::detail::lexing
