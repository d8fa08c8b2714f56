// Quoted strings that hold escapes or text in other scripts, 64 bytes at a
// time. The escapes of a window are found at once, then the mask is walked
// escape by escape, so that finding the next one waits on a bit operation
// rather than on the classification of the bytes after the last one.
//
// Text in other scripts is checked from masks of the window too, with no
// walk over its characters: the lead bytes of the window say which bytes
// must be continuation bytes, and the text is well formed when exactly those
// are. The few lead bytes that restrict the byte after them (E0, ED, and F0
// up, which also holds those that lead nothing) and C0 and C1 are checked
// one by one. A sequence that runs past a window carries its continuation
// bytes into the next. Each character outside ASCII is then written as `\U`
// and four hexadecimal digits, a surrogate pair beyond the first plane, so
// that the text is plain ASCII: the other Foundation's reader refuses raw
// UTF-8 without a byte-order mark, and its writer escapes such text too.
#include <algorithm>
#include <array>
#include <bit>

#include "platform/plist/openstep_kernels.h"
#include "platform/plist/openstep_quoting.h"
#include "platform/plist/source_text.h"
#include "platform/plist/text_buffer.h"

namespace ns::plist::detail::quoting {

namespace {

struct Escape {
    char text[4];
    unsigned char size;
};

// The escape of each ASCII byte that takes one: a letter for the usual
// controls, else three octal digits.
constexpr auto kEscapes = [] {
    std::array<Escape, 128> t{};
    for (int c = 0; c < 128; ++c)
        t[c] = {{'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                 static_cast<char>('0' + (c & 7))},
                4};
    const char named[][2] = {{'"', '"'}, {'\\', '\\'}, {'\a', 'a'}, {'\b', 'b'}, {'\f', 'f'},
                             {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}, {'\v', 'v'}};
    for (const auto& [c, letter] : named) t[static_cast<unsigned char>(c)] = {{'\\', letter}, 2};
    return t;
}();

// The bytes of a string, read a block at a time from any place in it: a
// block that would run past the end is read from a copy of the string's
// last bytes followed by zeros.
class Blocks {
public:
    Blocks(const char* p, std::size_t n) : m_end(p + n) {
        if (n >= kBlockSize) {
            m_tailBegin = m_end - kBlockSize;
            std::memcpy(m_tail, m_tailBegin, kBlockSize);
        } else {
            m_tailBegin = p;
            std::memcpy(m_tail, p, n);
        }
    }

    /// Sixteen readable bytes that start with the string's bytes from `q`.
    const char* at(const char* q) const {
        return m_end - q >= static_cast<std::ptrdiff_t>(kBlockSize) ? q : m_tail + (q - m_tailBegin);
    }

    /// Copies the `n` bytes from `q` to `out`, and up to a block past them.
    char* copy(char* out, const char* q, std::size_t n) const {
        for (std::size_t i = 0; i < n; i += kBlockSize) kernels::copyBlock(out + i, at(q + i));
        return out + n;
    }

private:
    const char* m_end;
    const char* m_tailBegin;
    char m_tail[2 * kBlockSize] = {};
};

// The masks of the `size` (at most 64) bytes of the window at `window`.
EscapeMasks<std::uint64_t> masksIn(const Blocks& blocks, const char* window, std::size_t size) {
    EscapeMasks<std::uint64_t> m;
    for (std::size_t i = 0; i < size; i += kBlockSize) {
        const EscapeMasks<unsigned> b = kernels::classifyForEscapes(blocks.at(window + i));
        m.escaped |= std::uint64_t{b.escaped} << i;
        m.high |= std::uint64_t{b.high} << i;
        m.continuation |= std::uint64_t{b.continuation} << i;
        m.lead3 |= std::uint64_t{b.lead3} << i;
        m.lead4 |= std::uint64_t{b.lead4} << i;
        m.checked |= std::uint64_t{b.checked} << i;
    }
    if (size < kEscapeWindow) {
        // The zeros past the string would count as escapes.
        const std::uint64_t inWindow = (std::uint64_t{1} << size) - 1;
        m.escaped &= inWindow;
        m.high &= inWindow;
    }
    return m;
}

// Whether the sequences of a window are well formed, given the bits of the
// continuation bytes that sequences of the windows before lead into this
// one, `carried`, which it replaces with those this one leads into the
// next.
bool checkSequences(const EscapeMasks<std::uint64_t>& m, const char* window, const char* end, std::uint64_t& carried) {
    const std::uint64_t continuation = m.continuation & m.high, lead3 = m.lead3 & m.high, lead4 = m.lead4 & m.high;
    const std::uint64_t lead2 = m.high & ~continuation & ~lead3 & ~lead4;
    const std::uint64_t expected =
        carried | lead2 << 1 | lead3 << 1 | lead3 << 2 | lead4 << 1 | lead4 << 2 | lead4 << 3;
    carried = lead2 >> 63 | lead3 >> 63 | lead3 >> 62 | lead4 >> 63 | lead4 >> 62 | lead4 >> 61;
    // A sequence cut short by the end of the string expects bytes past it,
    // which the window's continuation bytes never include; one that runs on
    // past the string's last window is left in `carried`.
    if (expected != continuation) return false;
    for (std::uint64_t checked = m.checked & m.high; checked; checked &= checked - 1) {
        auto at = static_cast<std::size_t>(std::countr_zero(checked));
        if (utf8SequenceLength(reinterpret_cast<const unsigned char*>(window + at),
                               reinterpret_cast<const unsigned char*>(end)) == 0)
            return false;
    }
    return true;
}

// `\U` and the four hexadecimal digits of a UTF-16 unit at `w`.
inline char* writeUnit(char* w, std::uint32_t unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    w[0] = '\\';
    w[1] = 'U';
    w[2] = kHex[unit >> 12 & 15];
    w[3] = kHex[unit >> 8 & 15];
    w[4] = kHex[unit >> 4 & 15];
    w[5] = kHex[unit & 15];
    return w + 6;
}

// The character of the UTF-8 sequence that `lead` starts at `at`, written as
// escapes; returns the cursor, and in `next` where the sequence ends. The
// sequence is checked by its window's masks, or, when it runs into the next
// window, by that window's, before the text is used; only the end of the
// string bounds what is read here.
inline char* writeCharacterEscape(char* w, const char* at, const char* end, const char*& next) {
    const auto lead = static_cast<unsigned char>(*at);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const std::size_t available = std::min(length, static_cast<std::size_t>(end - at));
    std::uint32_t cp = lead & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
    for (std::size_t i = 1; i < available; ++i) cp = cp << 6 | (static_cast<unsigned char>(at[i]) & 0x3Fu);
    next = at + available;
    if (cp < 0x10000) return writeUnit(w, cp);
    cp -= 0x10000;
    w = writeUnit(w, 0xD800 + (cp >> 10 & 0x3FF));
    return writeUnit(w, 0xDC00 + (cp & 0x3FF));
}

}  // namespace

char* writeEscaped(TextBuffer& out, char* w, const char* p, std::size_t n) {
    const char* const end = p + n;
    const Blocks blocks(p, n);
    std::uint64_t carried = 0;
    *w++ = '"';
    for (const char* window = p; window < end; window += kEscapeWindow) {
        const std::size_t size = std::min(static_cast<std::size_t>(end - window), kEscapeWindow);
        w = out.ensure(w, kEscapeWindowRoom);
        const EscapeMasks<std::uint64_t> masks = masksIn(blocks, window, size);
        if ((masks.high | carried) && !checkSequences(masks, window, end, carried)) return nullptr;
        // `p` may stand past the window's start, after a sequence that ran
        // into it from the window before.
        auto writeAsciiEscape = [&](const char* at) {
            // Runs between escapes are short: nearly always one block.
            w = blocks.copy(w, p, static_cast<std::size_t>(at - p));
            const Escape& e = kEscapes[static_cast<unsigned char>(*at)];
            std::memcpy(w, e.text, 4);
            w += e.size;
            p = at + 1;
        };
        if (const std::uint64_t leads = masks.high & ~masks.continuation; !leads) [[likely]] {
            // A window of ASCII walks its escapes only, with no test of
            // what each one is.
            for (std::uint64_t escaped = masks.escaped; escaped; escaped &= escaped - 1)
                writeAsciiEscape(window + std::countr_zero(escaped));
        } else {
            for (std::uint64_t stops = masks.escaped | leads; stops; stops &= stops - 1) {
                const char* at = window + std::countr_zero(stops);
                if (static_cast<unsigned char>(*at) < 0x80) {
                    writeAsciiEscape(at);
                    continue;
                }
                w = blocks.copy(w, p, static_cast<std::size_t>(at - p));
                w = writeCharacterEscape(w, at, end, p);
            }
        }
        if (p < window + size) {
            w = blocks.copy(w, p, static_cast<std::size_t>(window + size - p));
            p = window + size;
        }
    }
    if (carried) return nullptr;
    w = out.ensure(w, 1);
    *w++ = '"';
    return w;
}

}  // namespace ns::plist::detail::quoting
