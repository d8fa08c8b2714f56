/*
 * Converts bytes to Base64 text and back. Encoding turns 3 bytes into 4 characters and pads the
 * last group; decoding looks characters up in a table built at compile time from the same alphabet
 * and gathers them four at a time. The decoder accepts a last group without any padding.
 */
#include "platform/plist/base64.h"

#include <array>

namespace ns::plist::detail {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both are negative, so they cannot collide with the values 0 to 63.
constexpr std::int8_t kSpace = -2, kInvalid = -1;
constexpr std::array<std::int8_t, 256> makeDecoding() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = kInvalid;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    for (int c : {' ', '\t', '\n', '\r'}) t[c] = kSpace;
    return t;
}
constexpr auto kDecoding = makeDecoding();
}  // namespace

void appendBase64(std::string& out, const std::vector<std::uint8_t>& bytes) {
    std::size_t i = 0, n = bytes.size();
    out.reserve(out.size() + (n + 2) / 3 * 4);
    for (; i + 3 <= n; i += 3) {
        // The bytes 4D 61 6E form 24 bits that split into 19, 22, 5 and 46, written "TWFu".
        std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < n) {
        // One or two bytes are left, and zeros stand in for the missing ones: 4D alone gives
        // "TQ==".
        std::uint32_t v = bytes[i] << 16 | (i + 1 < n ? bytes[i + 1] << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// Replaces the contents of `bytes`; after a false return it may hold the groups decoded so far.
bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int count = 0, padding = 0;
    for (char ch : text) {
        if (ch == '=') {
            ++padding;
            continue;
        }
        std::int8_t v = kDecoding[static_cast<unsigned char>(ch)];
        if (v == kSpace) continue;
        // Once a '=' was seen, only white space and more '=' may follow.
        if (v == kInvalid || padding > 0) return false;
        group = group << 6 | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    // A single character carries 6 bits, too few for a byte.
    if (count == 1) return false;
    // Padding after complete groups is refused, while empty text decodes to no bytes.
    if (count == 0) return padding == 0;
    // Padding may be left out, but if present it must fill the group: "TQ" and "TQ==" pass, "TQ="
    // does not.
    if (padding != 0 && count + padding != 4) return false;
    // Two characters hold 12 bits; the low 4 are dropped.
    if (count == 2) bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    if (count == 3) {
        // Three characters hold 18 bits: two bytes, with the low 2 bits dropped.
        bytes.push_back(static_cast<std::uint8_t>(group >> 10));
        bytes.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return true;
}

}  // namespace ns::plist::detail
