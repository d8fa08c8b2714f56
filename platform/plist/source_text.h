// Helpers shared by the readers: turning input bytes into UTF-8 text,
// positions for messages, and how a seen character is named in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/plist/plist.h"

namespace ns::plist::detail {

enum class Encoding { Utf8, Utf8WithBom, Utf16BE, Utf16LE, Utf32 };

/// The encoding announced by a byte-order mark, Utf8 when there is none.
Encoding detectEncoding(std::string_view bytes);

/// The input as UTF-8 text without a byte-order mark. UTF-8 input is returned
/// as a view of `bytes`; UTF-16 input is converted into `storage`. False, with
/// `error` set, for UTF-16 that is cut short or holds a lone surrogate, and for
/// UTF-32, which no writer of property lists uses.
bool decodeText(std::string_view bytes, std::string& storage, std::string_view& text, ParseError& error);

/// Line and column (both 1-based, the column counted in characters) of the
/// byte at `offset` of `text`.
void locate(std::string_view text, std::size_t offset, ParseError& error);

/// How a message names what stands at `offset`: `'}'`, "end of input",
/// "a line break", "character U+00E9", "byte 0xE9".
std::string describeAt(std::string_view text, std::size_t offset);

/// Length of the well-formed UTF-8 sequence at `p` (shortest form, no
/// surrogates, at most U+10FFFF), or 0 when it is not one. Inline: both the
/// reader and the writer check every character of non-ASCII text with it.
inline std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    auto cont = [&](std::size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
        if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
        if (c == 0xF4 && p[1] >= 0x90) return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}

/// Appends `codePoint` as UTF-8.
void appendUtf8(std::string& out, std::uint32_t codePoint);

/// Writes `cp` as UTF-8 at `out`, which has room for four bytes; returns how
/// many it wrote.
inline std::size_t encodeUtf8(char* out, std::uint32_t cp) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

/// Whether `s` is well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view s);

}  // namespace ns::plist::detail
