// Data and typed values of the OpenStep reader: `<0fbd7778>` in hexadecimal
// digits, `<[aGVsbG8=]>` in base64, and `<*I5>`, `<*R0.5>`, `<*BY>`,
// `<*D2001-01-01 00:00:00 +0000>`.
#pragma once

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

    // Data is decoded into a buffer that holds the digits up to the first
    // '>': on the stack for the usual few bytes, which then go into storage
    // of their exact size, else in storage of the value's own. There the
    // writer's layout, groups of eight digits one space apart, takes
    // (span + 1) * 4 / 9 bytes in `span` characters, which is reserved
    // first; no layout takes more than span / 2, where storage goes next.
    // Only a comment holding '>' takes it further, doubling from there.
    bool readData(Value& out) {
        constexpr std::size_t kLocal = 256;
        const char* start = m_p++;
        const void* close = std::memchr(m_p, '>', static_cast<std::size_t>(m_end - m_p));
        const std::size_t span = close ? static_cast<std::size_t>(static_cast<const char*>(close) - m_p) : 0;
        const std::size_t most = span / 2;
        std::uint8_t local[kLocal];
        std::vector<std::uint8_t> owned;
        std::uint8_t* buffer = local;
        std::size_t room = kLocal;
        if (most > kLocal) {
            owned.resize((span + 1) * 4 / 9);
            buffer = owned.data();
            room = owned.size();
        }
        std::size_t n = 0;
        auto reserve = [&](std::size_t k) {
            if (room - n >= k) return;
            if (buffer == local) owned.assign(local, local + n);
            owned.resize(std::max(n < most ? most : 2 * n, n + k));
            buffer = owned.data();
            room = owned.size();
        };
        int pending = -1;
        for (;;) {
            // Runs of whole bytes (two digits each) go straight in, the
            // writer's groups of eight digits four bytes at once; spaces,
            // comments, the end and a lack of room stop them.
            if (pending < 0) {
                for (;;) {
                    while (m_end - m_p >= 8 && room - n >= 4 && decodeHexGroup(m_p, buffer + n)) {
                        n += 4;
                        m_p += 8;
                        // The space the writer puts between groups.
                        if (m_p < m_end && *m_p == ' ') ++m_p;
                    }
                    while (m_end - m_p >= 2 && room > n) {
                        const int high = hexDigit(m_p[0]), low = hexDigit(m_p[1]);
                        if ((high | low) < 0) break;
                        buffer[n++] = static_cast<std::uint8_t>(high << 4 | low);
                        m_p += 2;
                    }
                    if (n < room || !startsByte()) break;
                    reserve(1);
                }
            }
            if (!skipSpace()) return false;
            if (m_p == m_end) return fail(start, "unterminated data: expected '>'");
            char c = *m_p;
            if (c == '>') {
                if (pending >= 0) return fail(m_p, "odd number of hexadecimal digits in data");
                ++m_p;
                break;
            }
            if (hexDigit(c) < 0) return failSaw(m_p, "expected a hexadecimal digit or '>' in data");
            // A whole byte after a space, as between the writer's groups,
            // goes back to the runs above.
            if (pending < 0 && startsByte()) continue;
            if (pending < 0) {
                pending = hexDigit(c);
            } else {
                reserve(1);
                buffer[n++] = static_cast<std::uint8_t>(pending << 4 | hexDigit(c));
                pending = -1;
            }
            ++m_p;
        }
        if (buffer == local) {
            owned.assign(local, local + n);
        } else {
            owned.resize(n);
            // Spaces or comments beyond the writer's leave more room than
            // bytes: cut it then.
            if (owned.capacity() - n > n / 8 + 16) owned.shrink_to_fit();
        }
        place(out, Data{std::move(owned)});
        return true;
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

}  // namespace ns::plist::detail::reading
