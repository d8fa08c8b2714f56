// Data and typed values of the OpenStep reader: `<0fbd7778>` in hexadecimal
// digits, `<[aGVsbG8=]>` in base64, and `<*I5>`, `<*R0.5>`, `<*BY>`,
// `<*D2001-01-01 00:00:00 +0000>`.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/plist/base64.h"
#include "platform/plist/openstep_read_strings.h"
#include "platform/plist/typed_values.h"

namespace ns::plist::detail::reading {
namespace {

// Where the bytes of data are decoded: a buffer that holds the digits up to
// the first '>', on the stack for the usual few bytes, which then go into
// storage of their exact size, else in storage of the value's own. There the
// writer's layout, groups of eight digits one space apart, takes
// (span + 1) * 4 / 9 bytes in `span` characters, which is reserved first; no
// layout takes more than span / 2, where storage goes next. Only a comment
// holding '>' takes it further, doubling from there.
class DataBuffer {
public:
    /// For data whose text up to the first '>' is `span` characters long.
    explicit DataBuffer(std::size_t span) : m_most(span / 2) {
        if (m_most > kLocal) {
            m_owned.resize((span + 1) * 4 / 9);
            m_begin = m_end = m_owned.data();
            m_limit = m_begin + m_owned.size();
        }
    }
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    /// Where the next byte goes, and the end of the room for bytes: a
    /// decoder writes between them, in a cursor of its own that no store of
    /// a byte can alias, and hands its new end to setEnd().
    std::uint8_t* end() const { return m_end; }
    std::uint8_t* limit() const { return m_limit; }
    void setEnd(std::uint8_t* end) { m_end = end; }

    void push(std::uint8_t byte) {
        reserve(1);
        *m_end++ = byte;
    }

    /// Makes room for `k` more bytes.
    void reserve(std::size_t k) {
        if (static_cast<std::size_t>(m_limit - m_end) >= k) return;
        const std::size_t n = size();
        if (m_begin == m_local) m_owned.assign(m_local, m_local + n);
        m_owned.resize(std::max(n < m_most ? m_most : 2 * n, n + k));
        m_begin = m_owned.data();
        m_end = m_begin + n;
        m_limit = m_begin + m_owned.size();
    }

    /// The bytes, in storage of their size or close to it.
    Data take() {
        const std::size_t n = size();
        if (m_begin == m_local) {
            m_owned.assign(m_local, m_local + n);
        } else {
            m_owned.resize(n);
            // Spaces or comments beyond the writer's leave more room than
            // bytes: cut it then.
            if (m_owned.capacity() - n > n / 8 + 16) m_owned.shrink_to_fit();
        }
        return Data{std::move(m_owned)};
    }

private:
    static constexpr std::size_t kLocal = 256;

    std::size_t size() const { return static_cast<std::size_t>(m_end - m_begin); }

    std::size_t m_most;  // the most bytes any layout of the span holds
    std::uint8_t m_local[kLocal];
    std::vector<std::uint8_t> m_owned;
    std::uint8_t* m_begin = m_local;
    std::uint8_t* m_end = m_local;
    std::uint8_t* m_limit = m_local + kLocal;
};

class TypedReader : public StringReader {
public:
    using StringReader::StringReader;

protected:
    // Builds a value in `out`, which is none: as a none value owns nothing,
    // it needs no destruction first, and the value is made where it stays
    // instead of being moved there.
    template <class... Args>
    static void place(Value& out, Args&&... args) {
        assert(out.isNone());
        std::construct_at(&out, std::forward<Args>(args)...);
    }

    // Whether two hexadecimal digits, a whole byte of data, stand at m_p.
    bool startsByte() const { return m_end - m_p >= 2 && (hexDigit(m_p[0]) | hexDigit(m_p[1])) >= 0; }

    // `<0fbd7778 0102>`: the bytes in hexadecimal digits, with white space
    // and comments anywhere between them, even between the two digits of a
    // byte.
    bool readData(Value& out) {
        const char* start = m_p++;
        const void* close = std::memchr(m_p, '>', static_cast<std::size_t>(m_end - m_p));
        DataBuffer bytes(close ? static_cast<std::size_t>(static_cast<const char*>(close) - m_p) : 0);
        int pending = -1;  // the first digit of a byte that a space or a comment split
        for (;;) {
            if (pending < 0) readByteRuns(bytes);
            if (!skipSpace()) return false;
            if (m_p == m_end) return fail(start, "unterminated data: expected '>'");
            const char c = *m_p;
            if (c == '>') {
                if (pending >= 0) return fail(m_p, "odd number of hexadecimal digits in data");
                ++m_p;
                break;
            }
            if (hexDigit(c) < 0) return failSaw(m_p, "expected a hexadecimal digit or '>' in data");
            // A whole byte after a space, as between the writer's groups,
            // goes back to the runs.
            if (pending < 0 && startsByte()) continue;
            if (pending < 0) {
                pending = hexDigit(c);
            } else {
                bytes.push(static_cast<std::uint8_t>(pending << 4 | hexDigit(c)));
                pending = -1;
            }
            ++m_p;
        }
        place(out, bytes.take());
        return true;
    }

    // Runs of whole bytes (two digits each) go straight in, the writer's
    // groups of eight digits four bytes at once, through a cursor of their
    // own; spaces, comments and the end stop them, and a lack of room makes
    // more.
    void readByteRuns(DataBuffer& bytes) {
        for (;;) {
            std::uint8_t* out = bytes.end();
            std::uint8_t* const limit = bytes.limit();
            while (m_end - m_p >= 8 && limit - out >= 4 && decodeHexGroup(m_p, out)) {
                out += 4;
                m_p += 8;
                // The space the writer puts between groups.
                if (m_p < m_end && *m_p == ' ') ++m_p;
            }
            while (m_end - m_p >= 2 && out < limit) {
                const int high = hexDigit(m_p[0]), low = hexDigit(m_p[1]);
                if ((high | low) < 0) break;
                *out++ = static_cast<std::uint8_t>(high << 4 | low);
                m_p += 2;
            }
            bytes.setEnd(out);
            if (out < limit || !startsByte()) return;
            bytes.reserve(1);
        }
    }

    // `<[aGVsbG8=]>`: data in base64, which the other Foundation reads in
    // this notation too. The writer keeps to hexadecimal digits.
    bool readBase64Data(Value& out) {
        const char* start = m_p;
        m_p += 2;
        const void* close = std::memchr(m_p, ']', static_cast<std::size_t>(m_end - m_p));
        if (!close) return fail(start, "unterminated data: expected ']>'");
        const char* closing = static_cast<const char*>(close);
        if (closing + 1 == m_end || closing[1] != '>') return failSaw(closing + 1, "expected '>' after ']' in data");
        Data data;
        if (!decodeBase64(std::string_view(m_p, static_cast<std::size_t>(closing - m_p)), data.bytes))
            return fail(m_p, "invalid base64 in <[...]>");
        m_p = closing + 2;
        place(out, std::move(data));
        return true;
    }

    bool readTyped(Value& out) {
        const char* start = m_p;
        m_p += 2;
        if (m_p == m_end) return fail(start, "unterminated typed value: expected '>'");
        const char type = *m_p++;
        std::string_view content;
        const char* contentStart = m_p;
        if (m_p < m_end && *m_p == '"') {
            // The text may be quoted, `<*I"5">`, as the other Foundation
            // reads it; escapes in it are read as in any quoted string.
            ++contentStart;
            if (!readQuoted(content, m_valueScratch)) return false;
            if (m_p == m_end || *m_p != '>') return failSaw(m_p, "expected '>' after the text of a typed value");
            ++m_p;
        } else {
            const void* close = std::memchr(m_p, '>', static_cast<std::size_t>(m_end - m_p));
            if (!close) return fail(start, "unterminated typed value: expected '>'");
            content = std::string_view(m_p, static_cast<std::size_t>(static_cast<const char*>(close) - m_p));
            m_p = static_cast<const char*>(close) + 1;
        }
        switch (type) {
        case 'I': {
            std::int64_t i;
            if (!parseInteger(content, i)) {
                // Above the signed range, up to 2^64 - 1, is an unsigned
                // number the other Foundation writes; it keeps its value.
                if (std::uint64_t u; parseLargeUnsigned(content, u)) {
                    place(out, Value::unsignedInteger(u));
                    return true;
                }
                std::string_view digits = content;
                if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
                bool digitsOnly = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
                return fail(contentStart, digitsOnly ? "integer '" + excerpt(content) + "' is out of range"
                                                     : "expected an integer in <*I...>, saw '" + excerpt(content) + "'");
            }
            place(out, Value::integer(i));
            return true;
        }
        case 'R': {
            double r;
            if (!parseReal(content, r))
                return fail(contentStart, "expected a real number in range in <*R...>, saw '" + excerpt(content) + "'");
            place(out, Value::real(r));
            return true;
        }
        case 'B':
            if (content == "Y" || content == "N") {
                place(out, Value::boolean(content == "Y"));
                return true;
            }
            return fail(contentStart, "expected Y or N in <*B...>, saw '" + excerpt(content) + "'");
        case 'D': {
            double seconds;
            std::string why;
            if (!parseDate(content, DateStyle::OpenStep, seconds, why))
                return fail(contentStart, why + " in <*D...>, saw '" + excerpt(content) + "'");
            place(out, Date{seconds});
            return true;
        }
        default:
            return fail(start + 2, "expected I, R, B or D after '<*', saw " +
                                       describeAt(m_text, static_cast<std::size_t>(start + 2 - m_text.data())));
        }
    }

private:
    static std::string excerpt(std::string_view s) {
        constexpr std::size_t kMax = 40;
        if (s.size() <= kMax) return std::string(s);
        return std::string(s.substr(0, kMax)) + "...";
    }
};

}  // namespace
}  // namespace ns::plist::detail::reading
