// The layout of binary property lists ("bplist00"), shared by their reader
// and writer: a header, the objects, a table of their offsets, and a trailer
// that says where the table is and how wide its numbers are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/plist/utf8.h"

namespace ns::plist::detail::binary {

inline constexpr std::string_view kHeader = "bplist00";
inline constexpr std::size_t kTrailerSize = 32;

// An object starts with a marker byte: its type in the high nibble, and a
// size, a count or (at 15) "the count follows as an integer" in the low one.
enum Marker : unsigned {
    kSingleton = 0x00,  // 0x00 null, 0x08 false, 0x09 true
    kNull = 0x00,
    kFalse = 0x08,
    kTrue = 0x09,
    kInteger = 0x10,     // 2^n bytes, big-endian
    kReal = 0x20,        // 2^n bytes, IEEE 754
    kDate = 0x33,        // eight-byte real, seconds since 2001-01-01 UTC
    kData = 0x40,
    kAsciiString = 0x50,
    kUtf16String = 0x60,  // count of UTF-16 units, big-endian
    kUid = 0x80,
    kArray = 0xA0,
    kOrderedSet = 0xB0,
    kSet = 0xC0,
    kDictionary = 0xD0,  // count keys' references, then as many values'
};

inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

using detail::appendUtf8;

}  // namespace ns::plist::detail::binary
