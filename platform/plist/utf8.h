// UTF-8, as the JSON and binary readers and writers need it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ns::plist::detail {

/// The length of the well-formed UTF-8 sequence at `s[i]`, or 0 when there
/// is none: a stray continuation byte, an overlong form, a surrogate, a
/// code point past U+10FFFF, or a sequence cut short.
inline std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    if (length == 2 && c < 0xC2) return 0;                                          // overlong
    if (length == 3 && c == 0xE0 && byte(i + 1) < 0xA0) return 0;                   // overlong
    if (length == 3 && c == 0xED && byte(i + 1) >= 0xA0) return 0;                  // surrogate
    if (length == 4 && c == 0xF0 && byte(i + 1) < 0x90) return 0;                   // overlong
    if (length == 4 && (c > 0xF4 || (c == 0xF4 && byte(i + 1) >= 0x90))) return 0;  // past U+10FFFF
    return length;
}

/// Appends the code point `c` (at most U+10FFFF, no surrogate) as UTF-8.
inline void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace ns::plist::detail
