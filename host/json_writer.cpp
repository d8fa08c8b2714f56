/*
 * Turns a property-list value into indented JSON in one recursive pass that appends to a single
 * string. writeJson starts the pass at depth 0, and write picks the form by the value's kind,
 * calling itself one level deeper for array items and dictionary values. Text of any origin,
 * including dictionary keys, base64 data and dates, goes through writeString, so escaping and the
 * UTF-8 check sit in one place. No state outlives a call.
 */
#include "host/json_writer.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace host {

namespace {

// Length of the well-formed UTF-8 sequence at `s[i]`, or 0 when it is not one.
std::size_t utf8SequenceLength(const std::string& s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    // The high bits of the lead byte give the length: 0xE2 >> 4 is 0xE, so 3 bytes are expected. A
    // stray continuation byte (0x80 to 0xBF) matches no pattern and gives 0.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Must come before the continuation bytes are read: a 3-byte lead in the last position would
    // otherwise index past the end. The caller guarantees that `i` itself is in range.
    if (length == 0 || i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    if (length == 2 && c < 0xC2) return 0;                                    // overlong
    if (length == 3 && c == 0xE0 && byte(i + 1) < 0xA0) return 0;             // overlong
    if (length == 3 && c == 0xED && byte(i + 1) >= 0xA0) return 0;            // surrogate
    if (length == 4 && c == 0xF0 && byte(i + 1) < 0x90) return 0;             // overlong
    // F4 90 would start at 0x100000 + 0x10000 = U+110000, one past the last code point.
    if (length == 4 && (c > 0xF4 || (c == 0xF4 && byte(i + 1) >= 0x90))) return 0;  // past U+10FFFF
    return length;
}

void writeString(const std::string& s, std::string& out) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"': out += "\\\""; ++i; continue;
        case '\\': out += "\\\\"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
            ++i;
            continue;
        }
        std::size_t length = utf8SequenceLength(s, i);
        // Stepping over one byte lets the next one be tried as a new start, so valid text after a
        // broken sequence survives: E2 82 41 gives two replacement escapes and then "A".
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        out.append(s, i, length);
        i += length;
    }
    out += '"';
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes form one 24-bit group, cut into four 6-bit indexes. Missing bytes stay zero
        // and their places become '='. The single byte 0x4D gives indexes 19 and 16, hence "TQ==".
        std::uint32_t n = bytes[i] << 16;
        if (i + 1 < bytes.size()) n |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

std::string isoDate(double secondsSince1970) {
    // Rounding down rather than towards zero keeps times before 1970 in the right second: -0.5
    // becomes -1, which is 1969-12-31T23:59:59Z. The fraction is dropped.
    std::time_t seconds = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// Appends at the current end of `out`: the caller has already written the indentation or the key,
// so an opening bracket is not indented here. `depth` is the level of the closing bracket, and
// items go one deeper.
void write(const ns::Value& value, std::string& out, int depth) {
    switch (value.kind()) {
    case ns::Kind::None: out += "null"; break;
    case ns::Kind::String: writeString(*value.string(), out); break;
    case ns::Kind::Data: writeString(base64(value.data()->bytes), out); break;
    case ns::Kind::Integer: out += std::to_string(*value.integer()); break;
    case ns::Kind::UnsignedInteger: out += std::to_string(*value.unsignedInteger()); break;
    case ns::Kind::Real: {
        double r = *value.real();
        if (!std::isfinite(r)) {
            out += "null";
            break;
        }
        char buffer[40];
        // The C locale's decimal point: snprintf with "%.17g" follows
        // LC_NUMERIC, which a JVM may have changed.
        std::snprintf(buffer, sizeof buffer, "%.17g", r);
        // Seventeen significant digits let a reader get the same double back, at the price of
        // forms such as 0.10000000000000001 for 0.1. The format has no grouping, so a comma can
        // stand only for the decimal point.
        for (char* p = buffer; *p; ++p)
            if (*p == ',') *p = '.';
        out += buffer;
        break;
    }
    case ns::Kind::Boolean: out += *value.boolean() ? "true" : "false"; break;
    case ns::Kind::Date: writeString(isoDate(value.date()->secondsSince1970), out); break;
    case ns::Kind::Opaque: writeString(value.description(), out); break;
    case ns::Kind::Array: {
        const ns::Array& array = *value.array();
        if (array.empty()) {
            out += "[]";
            break;
        }
        out += "[\n";
        for (std::size_t i = 0; i < array.size(); ++i) {
            indent(out, depth + 1);
            write(array[i], out, depth + 1);
            out += i + 1 < array.size() ? ",\n" : "\n";
        }
        indent(out, depth);
        out += ']';
        break;
    }
    case ns::Kind::Dictionary: {
        const ns::Dictionary& dictionary = *value.dictionary();
        if (dictionary.isEmpty()) {
            out += "{}";
            break;
        }
        out += "{\n";
        std::size_t i = 0;
        for (const auto& [key, item] : dictionary) {
            indent(out, depth + 1);
            writeString(key, out);
            out += ": ";
            write(item, out, depth + 1);
            // The loop has no index, so `i` counts the items written. With two items the tests are
            // 1 < 2, which gives a comma, and 2 < 2, which gives none; JSON allows no trailing
            // comma.
            out += ++i < dictionary.count() ? ",\n" : "\n";
        }
        indent(out, depth);
        out += '}';
        break;
    }
    }
}

}  // namespace

std::string writeJson(const ns::Value& value) {
    std::string out;
    write(value, out, 0);
    out += '\n';
    return out;
}

}  // namespace host
