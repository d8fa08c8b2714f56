// Quoted strings that hold escapes or text in other scripts, 64 bytes at a
// time. The stops of a window are found at once, then the mask is walked
// stop by stop, so that finding the next stop waits on a bit operation
// rather than on the classification of the bytes after the last one. A
// window of text in other scripts without escapes is checked first and then
// copied whole: its bytes are written as they are, and checking them with
// nothing stored in between keeps each read from waiting on the stores of
// the sequence before.
#include <algorithm>
#include <array>
#include <bit>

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

struct WindowMasks {
    std::uint64_t stops = 0, high = 0;
};

// Bit i set when p[i] is a stop (and a byte from 0x80 up), for the `size`
// (at most 64) bytes at `p` of the string [begin, end). Only the last window
// of a string has a part block, which is then read as the block that ends
// the string.
WindowMasks masksIn(const char* p, std::size_t size, const char* begin, const char* end) {
    WindowMasks m;
    auto add = [&m](BlockMasks b, std::size_t at) {
        m.stops |= std::uint64_t{b.stops} << at;
        m.high |= std::uint64_t{b.high} << at;
    };
    std::size_t i = 0;
    for (; i + kBlockSize <= size; i += kBlockSize) add(classifyBlock(p + i), i);
    if (i == size) return m;
    std::size_t tail = size - i;
    if (static_cast<std::size_t>(end - begin) >= kBlockSize) {
        BlockMasks b = classifyBlock(end - kBlockSize);
        b.stops >>= kBlockSize - tail;
        b.high >>= kBlockSize - tail;
        add(b, i);
    } else {
        for (std::size_t j = i; j < size; ++j) {
            std::uint8_t c = classOf(p[j]);
            m.stops |= std::uint64_t{(c & (kEscaped | kHigh)) != 0} << j;
            m.high |= std::uint64_t{(c & kHigh) != 0} << j;
        }
    }
    return m;
}

// Where the UTF-8 sequences end that start at the set bits of `high`, bytes
// of the window at `window` of a string that ends at `end`; null when one is
// not valid. Reads only: the sequences are copied with the rest afterwards.
const char* checkSequences(const char* window, std::uint64_t high, const char* end) {
    const char* after = window;
    while (high) {
        auto at = static_cast<std::size_t>(std::countr_zero(high));
        std::size_t k = utf8SequenceLength(reinterpret_cast<const unsigned char*>(window + at),
                                           reinterpret_cast<const unsigned char*>(end));
        if (k == 0) return nullptr;
        after = window + at + k;
        high = at + k < kEscapeWindow ? high & (~std::uint64_t{0} << (at + k)) : 0;
    }
    return after;
}

}  // namespace

char* writeEscaped(TextBuffer& out, char* w, const char* p, std::size_t n) {
    const char* const begin = p;
    const char* const end = p + n;
    *w++ = '"';
    while (p < end) {
        const char* window = p;
        std::size_t size = std::min(static_cast<std::size_t>(end - p), kEscapeWindow);
        w = out.ensure(w, kEscapeWindowRoom);
        WindowMasks masks = masksIn(window, size, begin, end);
        if (masks.stops == masks.high) {
            // No escapes, so the text is written as it is once its
            // sequences are known to be valid; a sequence may end past the
            // window.
            const char* after = checkSequences(window, masks.high, end);
            if (!after) return nullptr;
            std::size_t span = static_cast<std::size_t>(std::max(after, window + size) - window);
            w = copyRun(w, window, span, end);
            p = window + span;
            continue;
        }
        std::uint64_t stops = masks.stops;
        while (stops) {
            auto at = static_cast<std::size_t>(std::countr_zero(stops));
            w = copyRun(w, p, static_cast<std::size_t>(window + at - p), end);
            p = window + at;
            auto c = static_cast<unsigned char>(*p);
            if (c < 0x80) {
                const Escape& e = kEscapes[c];
                std::memcpy(w, e.text, 4);
                w += e.size;
                ++p;
                stops &= stops - 1;
                continue;
            }
            std::size_t k = utf8SequenceLength(reinterpret_cast<const unsigned char*>(p),
                                               reinterpret_cast<const unsigned char*>(end));
            if (k == 0) return nullptr;
            if (end - p >= 4)
                std::memcpy(w, p, 4);
            else
                std::copy(p, p + k, w);
            w += k;
            p += k;
            // The bits of the sequence's continuation bytes are spent too.
            stops = at + k < kEscapeWindow ? stops & (~std::uint64_t{0} << (at + k)) : 0;
        }
        if (p < window + size) {
            w = copyRun(w, p, static_cast<std::size_t>(window + size - p), end);
            p = window + size;
        }
    }
    w = out.ensure(w, 1);
    *w++ = '"';
    return w;
}

}  // namespace ns::plist::detail::quoting
