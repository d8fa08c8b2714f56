/*
 * Turns raw input bytes into UTF-8 text, and turns byte offsets in that text into positions and
 * names for error messages. decodeText picks a path from the byte-order mark that detectEncoding
 * finds: UTF-8 is passed through as a view of the input, UTF-16 is converted through appendUtf8
 * into the caller's storage. The resulting view borrows from one or the other, so whichever holds
 * the bytes must outlive it. No state is kept between calls.
 */
#include "platform/plist/source_text.h"

#include <cstdio>

namespace ns::plist::detail {

Encoding detectEncoding(std::string_view b) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    // The UTF-32 marks come first because the little-endian one, FF FE 00 00, begins with the
    // UTF-16LE mark FF FE and would otherwise be taken for it.
    if (b.size() >= 4 && ((at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) ||
                          (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0)))
        return Encoding::Utf32;
    if (b.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return Encoding::Utf8WithBom;
    if (b.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) return Encoding::Utf16BE;
    if (b.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) return Encoding::Utf16LE;
    return Encoding::Utf8;
}

bool decodeText(std::string_view bytes, std::string& storage, std::string_view& text, ParseError& error) {
    Encoding encoding = detectEncoding(bytes);
    switch (encoding) {
    case Encoding::Utf8: text = bytes; return true;
    case Encoding::Utf8WithBom: text = bytes.substr(3); return true;
    case Encoding::Utf32:
        error.message = "UTF-32 text is not supported; save the file as UTF-8";
        return false;
    default: break;
    }
    bool bigEndian = encoding == Encoding::Utf16BE;
    // UTF-16 is reported only when two mark bytes were seen, so skipping them and subtracting 2
    // from the size cannot underflow.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 2;
    std::size_t units = (bytes.size() - 2) / 2;
    auto unit = [&](std::size_t i) -> std::uint32_t {
        return bigEndian ? (p[2 * i] << 8) | p[2 * i + 1] : p[2 * i] | (p[2 * i + 1] << 8);
    };
    storage.clear();
    // One and a half bytes per unit is a guess, not a bound: a unit may need three bytes, and the
    // string then grows.
    storage.reserve(units + units / 2);
    auto fail = [&](const char* message) {
        // Place the error in the text converted so far, where the reader would.
        locate(storage, storage.size(), error);
        error.message = message;
        return false;
    };
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units) return fail("UTF-16 text ends inside a surrogate pair");
            std::uint32_t low = unit(i + 1);
            if (low < 0xDC00 || low > 0xDFFF) return fail("UTF-16 text holds a lone surrogate");
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return fail("UTF-16 text holds a lone surrogate");
        }
        appendUtf8(storage, u);
    }
    // Checked after the loop, so an earlier surrogate error is reported first and this one is
    // placed at the end of the converted text.
    if ((bytes.size() - 2) % 2 != 0) return fail("UTF-16 text ends in the middle of a character");
    text = storage;
    return true;
}

void locate(std::string_view text, std::size_t offset, ParseError& error) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1, lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    std::size_t column = 1;
    // Continuation bytes (10xxxxxx) add no column, so "é", stored as C3 A9, counts as one.
    for (std::size_t i = lineStart; i < offset; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    error.line = line;
    error.column = column;
}

std::string describeAt(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return "end of input";
    unsigned char c = static_cast<unsigned char>(text[offset]);
    char buf[32];
    if (c == '\n' || c == '\r') return "a line break";
    if (c == '\'') return "\"'\"";
    if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    if (c < 0x80) {
        std::snprintf(buf, sizeof buf, "character U+%04X", c);
        return buf;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + offset;
    std::size_t n = utf8SequenceLength(p, reinterpret_cast<const unsigned char*>(text.data()) + text.size());
    // A malformed sequence is named by its first byte in hexadecimal, which keeps raw bad bytes
    // out of the message.
    if (n == 0) {
        std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
        return buf;
    }
    return "'" + std::string(text.substr(offset, n)) + "'";
}

// Does not check the code point; callers must exclude surrogates and values above U+10FFFF. U+20AC
// becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Empty input is valid. The loop condition also guards utf8SequenceLength, which reads its first
// byte without checking for the end.
bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        std::size_t n = utf8SequenceLength(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

}  // namespace ns::plist::detail
