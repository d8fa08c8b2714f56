// Quoted strings of the OpenStep reader: a view of the text where a string
// holds no escapes, else the text unescaped into a scratch string; UTF-8 is
// checked as it is stepped over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/plist/openstep_read_cursor.h"

namespace ns::plist::detail::reading {
namespace {

class StringReader : public Cursor {
public:
    using Cursor::Cursor;

protected:
    // Skips the well-formed UTF-8 sequence at m_p, or fails there.
    // Text in other scripts comes in runs of such sequences, and text with
    // accents in sequences a letter or a space apart: skips them all, with
    // the single plain characters between them, rather than go back to
    // scanning for each.
    bool skipUtf8() {
        for (;;) {
            std::size_t n = utf8SequenceLength(reinterpret_cast<const unsigned char*>(m_p),
                                               reinterpret_cast<const unsigned char*>(m_end));
            if (n == 0) return fail(m_p, "invalid UTF-8 in string");
            m_p += n;
            if (m_end - m_p < 2) return true;
            if (static_cast<unsigned char>(*m_p) >= 0x80) continue;
            if ((classOf(*m_p) & kQuoteStop) || static_cast<unsigned char>(m_p[1]) < 0x80) return true;
            ++m_p;
        }
    }

    // A string value: a view of the input, or, when it holds escapes, of
    // m_valueScratch, where it was unescaped. A text of ordinary length is
    // copied out at its exact size and the scratch kept for the next one; a
    // long one takes the scratch's storage along, sparing a second copy.
    template <class Make>
    bool readQuotedValue(Make make) {
        constexpr std::size_t kLongText = 4096;
        std::string_view text;
        if (!readQuoted(text, m_valueScratch)) return false;
        if (text.size() > kLongText && text.data() == m_valueScratch.data()) {
            m_valueScratch.resize(text.size());
            make(std::move(m_valueScratch));
            m_valueScratch = std::string();
        } else {
            make(text);
        }
        return true;
    }

    // The text of the quoted string at m_p: a view of the input when it holds
    // no escapes, else a view of `scratch`, where the unescaped text is built.
    bool readQuoted(std::string_view& out, std::string& scratch) {
        const char* open = m_p++;
        const char* runStart = m_p;
        // Most strings hold no escapes: find the closing quote and copy once.
        for (;;) {
            m_p = kernels::skipQuotedRun(m_p, m_end);
            if (m_p == m_end) return fail(open, "unterminated string: expected '\"'");
            if (*m_p == '"') {
                out = std::string_view(runStart, static_cast<std::size_t>(m_p - runStart));
                ++m_p;
                return true;
            }
            if (*m_p == '\\') break;
            if (!skipUtf8()) return false;
        }
        Builder build(scratch, runStart, m_end);
        build.put(runStart, static_cast<std::size_t>(m_p - runStart));
        for (;;) {
            const char* run = m_p;
            m_p = kernels::skipQuotedRun(m_p, m_end);
            build.put(run, static_cast<std::size_t>(m_p - run));
            if (m_p == m_end) return fail(open, "unterminated string: expected '\"'");
            char c = *m_p;
            if (c == '"') {
                ++m_p;
                break;
            }
            if (c != '\\') {
                run = m_p;
                if (!skipUtf8()) return false;
                build.put(run, static_cast<std::size_t>(m_p - run));
                continue;
            }
            if (!readEscape(open, build)) return false;
        }
        out = build.text();
        return true;
    }

    bool readEscape(const char* open, Builder& build) {
        const char* escape = m_p++;
        if (m_p == m_end) return fail(open, "unterminated string: expected '\"'");
        const char c = *m_p;
        if (const int simple = escapeValue(c); simple >= 0) {
            build.put(static_cast<char>(simple));
            ++m_p;
            return true;
        }
        // A lower-case `\u` is read as `\U`, as the other Foundation reads
        // it: dropping the backslash instead would change the text, and a
        // later save would make the change permanent.
        if (c == 'U' || c == 'u') return readUnicodeEscape(escape, build);
        if (c >= '0' && c <= '7') {
            // Up to three octal digits, taken as a character code as this
            // platform's Foundation does.
            unsigned code = 0;
            for (int i = 0; i < 3 && m_p < m_end && *m_p >= '0' && *m_p <= '7'; ++i) code = code * 8 + (*m_p++ - '0');
            build.putUtf8(code);
            return true;
        }
        // An escaped character outside ASCII stands for itself too.
        const char* run = m_p;
        if (!skipUtf8()) return false;
        build.put(run, static_cast<std::size_t>(m_p - run));
        return true;
    }

    // `\U` and one to four hexadecimal digits; UTF-16 surrogate pairs, written
    // as two escapes, make one character.
    bool readUnicodeEscape(const char* escape, Builder& build) {
        auto hexUnit = [&](std::uint32_t& unit) {
            ++m_p;  // past 'U'
            // Writers give four digits, as ours does for every character
            // outside ASCII: those are taken in one step.
            if (m_end - m_p >= 4) {
                const int a = hexDigit(m_p[0]), b = hexDigit(m_p[1]), c = hexDigit(m_p[2]), d = hexDigit(m_p[3]);
                if ((a | b | c | d) >= 0) {
                    unit = static_cast<std::uint32_t>(a << 12 | b << 8 | c << 4 | d);
                    m_p += 4;
                    return true;
                }
            }
            unit = 0;
            int digits = 0;
            while (digits < 4 && m_p < m_end && (classOf(*m_p) & kHex)) {
                unit = unit * 16 + static_cast<std::uint32_t>(hexDigit(*m_p++));
                ++digits;
            }
            return digits > 0;
        };
        std::uint32_t unit;
        if (!hexUnit(unit)) return failSaw(m_p, "expected 1 to 4 hexadecimal digits after \\U");
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(escape, "lone surrogate in \\U escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low;
            if (m_end - m_p < 2 || m_p[0] != '\\' || (m_p[1] != 'U' && m_p[1] != 'u'))
                return fail(escape, "lone surrogate in \\U escape");
            ++m_p;
            if (!hexUnit(low)) return failSaw(m_p, "expected 1 to 4 hexadecimal digits after \\U");
            if (low < 0xDC00 || low > 0xDFFF) return fail(escape, "lone surrogate in \\U escape");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        build.putUtf8(unit);
        return true;
    }

    std::string m_keyScratch;    // an unescaped key
    std::string m_valueScratch;  // an unescaped string value
};

}  // namespace
}  // namespace ns::plist::detail::reading
