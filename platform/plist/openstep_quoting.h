// The writer's side of the OpenStep notation: which bytes keep a string from
// being written bare, and which a quoted string cannot hold as they are,
// decided for sixteen bytes at a time. Most strings of a file are short keys
// and values, so a string of up to sixteen bytes is classified in one step.
// The strings that need escapes are written in openstep_escapes.cpp; the
// kernels that classify blocks are in openstep_quoting_sse2.h and
// openstep_quoting_portable.h, picked by openstep_kernels.h.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ns::plist::detail {
class TextBuffer;
}

namespace ns::plist::detail::quoting {

enum : std::uint8_t {
    kPlain = 1,    // letters and digits: a string of only these is written bare
    kEscaped = 2,  // needs an escape inside quotes: '"', '\\', control characters
    kHigh = 4,     // part of a UTF-8 sequence, checked before it is written
};

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = kPlain;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = kPlain;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = kPlain;
    for (int c = 0; c < 0x20; ++c) t[c] = kEscaped;
    t[0x7F] = kEscaped;
    t['"'] = kEscaped;
    t['\\'] = kEscaped;
    for (int c = 0x80; c < 0x100; ++c) t[c] = kHigh;
    return t;
}
inline constexpr auto kClasses = makeClasses();

inline std::uint8_t classOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

inline constexpr std::size_t kBlockSize = 16;

/// Bit i stands for byte i of a block.
struct BlockMasks {
    unsigned notPlain = 0;  // not a letter or digit
    unsigned stops = 0;     // kEscaped or kHigh: ends a run copied as it is
    unsigned high = 0;      // kHigh
};

/// The masks of a block one byte at a time, through the table: the portable
/// kernel, and the reference the vector kernel is tested against.
inline BlockMasks classifyBytes(const char* block) {
    BlockMasks m;
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        std::uint8_t c = classOf(block[i]);
        m.notPlain |= static_cast<unsigned>(!(c & kPlain)) << i;
        m.stops |= static_cast<unsigned>((c & (kEscaped | kHigh)) != 0) << i;
        m.high |= static_cast<unsigned>((c & kHigh) != 0) << i;
    }
    return m;
}

/// How a string is written: bare (letters and digits only), quoted as it
/// is, or quoted with escapes.
enum class ShortForm { Bare, Quoted, Escaped };

/// What writeEscaped() walks; bit i stands for byte i of a window, or of a
/// block.
template <class Bits>
struct EscapeMasks {
    Bits escaped = 0;  // an ASCII byte that takes an escape
    Bits high = 0;     // from 0x80 up
    // Meaningful where `high` is set:
    Bits continuation = 0;  // 80 to BF
    Bits lead3 = 0;         // E0 to EF
    Bits lead4 = 0;         // F0 and up
    Bits checked = 0;       // C0, C1, E0, ED and F0 up
};

/// A string of 1 to 16 bytes held in two words, read and written back
/// without touching a byte outside it: the words are loaded from both ends
/// of the string and overlap when it is shorter than sixteen, so that each
/// holds bytes of the string only, some of them twice. Tests of the words
/// answer for the string as a whole (any byte, every byte), not for places.
/// The vector kernels read a short string as one block of its storage
/// instead; this is the way without them, and the way to copy the last
/// bytes of a run.
class ShortString {
public:
    ShortString(const char* p, std::size_t n) : m_size(n) {
        if (n >= 8) {
            std::memcpy(&m_lo, p, 8);
            std::memcpy(&m_hi, p + n - 8, 8);
        } else if (n >= 4) {
            std::uint32_t head, tail;
            std::memcpy(&head, p, 4);
            std::memcpy(&tail, p + n - 4, 4);
            m_lo = m_hi = join(head, tail);
        } else {
            // Bytes 0, n/2 and n-1 cover every length from 1 to 3.
            auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
            std::uint32_t three = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16 | byte(n - 1) << 24;
            m_lo = m_hi = join(three, three);
        }
    }

    // Both tests work on the two words in general registers, with their
    // constants in the instructions.

    /// Whether a byte needs an escape or belongs to a UTF-8 sequence.
    bool hasStops() const { return ((stopBytes(m_lo) | stopBytes(m_hi)) & kOnes * 0x80) != 0; }

    /// Whether every byte is a letter or digit; meaningful when there are no
    /// stops, that is when every byte is below 0x80.
    bool isPlain() const { return (plainBytes(m_lo) & plainBytes(m_hi)) == kOnes * 0x80; }

    /// Writes the string's `n` bytes at `out`, and nothing after them.
    void store(char* out) const {
        if (m_size >= 8) {
            std::memcpy(out, &m_lo, 8);
            std::memcpy(out + m_size - 8, &m_hi, 8);
        } else if (m_size >= 4) {
            auto low = static_cast<std::uint32_t>(m_lo), high = static_cast<std::uint32_t>(m_lo >> 32);
            bool little = std::endian::native == std::endian::little;
            std::uint32_t head = little ? low : high, tail = little ? high : low;
            std::memcpy(out, &head, 4);
            std::memcpy(out + m_size - 4, &tail, 4);
        } else {
            out[0] = static_cast<char>(m_lo);
            out[m_size / 2] = static_cast<char>(m_lo >> 8);
            out[m_size - 1] = static_cast<char>(m_lo >> 16);
        }
    }

private:
    static constexpr std::uint64_t kOnes = 0x0101010101010101u;

    // Byte by byte in a word, for bytes below 0x80, where no sum carries
    // into the next byte: (b + 0x80 - lo) has its high bit set when b >= lo,
    // and (b + 0x7F - hi) when b > hi.
    static std::uint64_t atLeast(std::uint64_t x, unsigned lo) { return x + kOnes * (0x80 - lo); }
    static std::uint64_t above(std::uint64_t x, unsigned hi) { return x + kOnes * (0x7F - hi); }

    // The high bit of each byte that is a letter or digit.
    static std::uint64_t plainBytes(std::uint64_t x) {
        std::uint64_t folded = x | kOnes * 0x20;  // 'A'-'Z' onto 'a'-'z', as in the vector form
        std::uint64_t digit = atLeast(x, '0') & ~above(x, '9');
        std::uint64_t letter = atLeast(folded, 'a') & ~above(folded, 'z');
        return (digit | letter) & kOnes * 0x80;
    }

    // A high bit in some byte when a byte is a stop. A byte from 0x80 up
    // sets its own; below that, every test is exact. A byte b equals c when
    // b ^ c is not above 0.
    static std::uint64_t stopBytes(std::uint64_t x) {
        auto equal = [](std::uint64_t y, unsigned c) { return ~above(y ^ kOnes * c, 0); };
        return x | ~atLeast(x, 0x20) | above(x, 0x7E) | equal(x, '"') | equal(x, '\\');
    }

    // `first` comes first in memory order whatever the byte order. Joined in
    // registers: two stores read back as one word would stall the load.
    static std::uint64_t join(std::uint32_t first, std::uint32_t second) {
        if constexpr (std::endian::native == std::endian::little)
            return first | static_cast<std::uint64_t>(second) << 32;
        else
            return static_cast<std::uint64_t>(first) << 32 | second;
    }

    std::uint64_t m_lo = 0, m_hi = 0;
    std::size_t m_size;
};

/// Copies the `n` bytes at `p` to `out` a block at a time, reading nothing
/// at or past `end` and writing up to a block past `out + n`; returns
/// `out + n`.
inline char* copyRun(char* out, const char* p, std::size_t n, const char* end) {
    for (std::size_t i = 0; i < n; i += kBlockSize) {
        auto readable = static_cast<std::size_t>(end - (p + i));
        if (readable >= kBlockSize)
            std::memcpy(out + i, p + i, kBlockSize);
        else
            ShortString(p + i, readable).store(out + i);
    }
    return out + n;
}

/// Writes the `n` bytes at `p` quoted, with escapes, at `w`, where there is
/// room for two bytes; returns the cursor after the closing quote, or null
/// when the bytes are not valid UTF-8.
char* writeEscaped(TextBuffer& out, char* w, const char* p, std::size_t n);

/// writeEscaped() works on this many bytes of a string at a time.
inline constexpr std::size_t kEscapeWindow = 64;
/// The room it asks for a window: no byte takes more than four, but for the
/// lead of a sequence that runs on into the next window, which takes up to
/// twelve (a surrogate pair), and runs are copied a block at a time. Beyond
/// the bytes it writes, it asks for no more than that.
inline constexpr std::size_t kEscapeWindowRoom = 4 * kEscapeWindow + 2 * kBlockSize;

}  // namespace ns::plist::detail::quoting
