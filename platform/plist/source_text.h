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
/// surrogates, at most U+10FFFF), or 0 when it is not one.
std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end);

/// Appends `codePoint` as UTF-8.
void appendUtf8(std::string& out, std::uint32_t codePoint);

/// Whether `s` is well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view s);

}  // namespace ns::plist::detail
