#include "platform/plist/openstep_reader.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/plist/source_text.h"
#include "platform/plist/typed_values.h"

namespace ns::plist::detail {

namespace {

// Character classes, one table lookup per byte on the hot paths.
enum : std::uint8_t {
    kSpace = 1,      // skipped between elements
    kBare = 2,       // may stand in a bare string
    kQuoteStop = 4,  // ends the plain run of a quoted string: '"', '\\', bytes >= 0x80
    kHex = 8,
};

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> t{};
    for (int c : {' ', '\t', '\n', '\r', '\f', '\v'}) t[c] |= kSpace;
    // Printable ASCII but for the characters that delimit the notation, as the
    // widest of the other readers take it; a bare string that other readers
    // would split is never written, since the writer quotes all but letters
    // and digits.
    for (int c = 0x21; c < 0x7F; ++c) t[c] |= kBare;
    for (int c : {'"', '\'', '(', ')', ',', ';', '<', '=', '>', '[', '\\', ']', '{', '}'}) t[c] &= ~kBare;
    t['"'] |= kQuoteStop;
    t['\\'] |= kQuoteStop;
    for (int c = 0x80; c < 0x100; ++c) t[c] |= kQuoteStop;
    for (int c = '0'; c <= '9'; ++c) t[c] |= kHex;
    for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHex;
    for (int c = 'A'; c <= 'F'; ++c) t[c] |= kHex;
    return t;
}
constexpr auto kClasses = makeClasses();

inline std::uint8_t classOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

std::string excerpt(std::string_view s) {
    constexpr std::size_t kMax = 40;
    if (s.size() <= kMax) return std::string(s);
    return std::string(s.substr(0, kMax)) + "...";
}

class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text), m_p(text.data()), m_end(text.data() + text.size()) {}

    Result<Value> readDocument() {
        Result<Value> result;
        if (!skipSpace()) return failed(result);
        if (m_p == m_end) {
            failSaw(m_p, "expected a property list");
            return failed(result);
        }
        const char* start = m_p;
        Value value;
        bool ok = readValue(value, "expected a property list") && skipSpace();
        if (ok && m_p != m_end) {
            // `"key" = "value";` at the top level is a strings file, which a
            // property-list text may be; read it again as one.
            if (value.isString() && (*m_p == '=' || *m_p == ';')) {
                m_p = start;
                Dictionary d;
                if (!readStringsEntries(d)) return failed(result);
                result.value = Value(std::move(d));
                return result;
            }
            ok = failSaw(m_p, "expected end of input after the property list");
        }
        if (!ok) return failed(result);
        result.value = std::move(value);
        return result;
    }

    Result<Dictionary> readStrings() {
        Result<Dictionary> result;
        if (!skipSpace()) return failed(result);
        if (m_p != m_end && *m_p == '{') {
            Value value;
            if (!readValue(value, "expected a dictionary") || !skipSpace()) return failed(result);
            if (m_p != m_end) {
                failSaw(m_p, "expected end of input after the dictionary");
                return failed(result);
            }
            result.value = std::move(*value.dictionary());
            return result;
        }
        Dictionary d;
        if (!readStringsEntries(d)) return failed(result);
        result.value = std::move(d);
        return result;
    }

private:
    // ---- errors -------------------------------------------------------------

    bool fail(const char* at, std::string message) {
        if (!m_failed) {
            m_failed = true;
            m_errorOffset = static_cast<std::size_t>(at - m_text.data());
            m_errorMessage = std::move(message);
        }
        return false;
    }
    bool failSaw(const char* at, const char* expected) {
        return fail(at, std::string(expected) + ", saw " + describeAt(m_text, static_cast<std::size_t>(at - m_text.data())));
    }
    template <class T>
    Result<T>& failed(Result<T>& result) {
        result.value.reset();
        locate(m_text, m_errorOffset, result.error);
        result.error.message = m_errorMessage;
        return result;
    }

    // ---- white space and comments -------------------------------------------

    bool skipSpace() {
        while (m_p < m_end) {
            char c = *m_p;
            if (classOf(c) & kSpace) {
                ++m_p;
                continue;
            }
            if (c != '/' || m_p + 1 >= m_end) return true;
            if (m_p[1] == '/') {
                m_p += 2;
                while (m_p < m_end && *m_p != '\n' && *m_p != '\r') ++m_p;
                continue;
            }
            if (m_p[1] == '*') {
                const char* start = m_p;
                m_p += 2;
                for (;;) {
                    const void* star = std::memchr(m_p, '*', static_cast<std::size_t>(m_end - m_p));
                    if (!star) {
                        m_p = m_end;
                        return fail(start, "unterminated comment");
                    }
                    m_p = static_cast<const char*>(star) + 1;
                    if (m_p < m_end && *m_p == '/') {
                        ++m_p;
                        break;
                    }
                }
                continue;
            }
            return true;
        }
        return true;
    }

    // ---- values -------------------------------------------------------------

    bool enter(const char* at) {
        if (++m_depth > kMaxNestingDepth)
            return fail(at, "nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels");
        return true;
    }

    // `expected` names what may stand here, for the message when nothing does.
    bool readValue(Value& out, const char* expected) {
        if (!skipSpace()) return false;
        if (m_p == m_end) return failSaw(m_p, expected);
        switch (*m_p) {
        case '{': return readDictionary(out);
        case '(': return readArray(out);
        case '<':
            if (m_p + 1 < m_end && m_p[1] == '*') return readTyped(out);
            return readData(out);
        case '"': {
            std::string s;
            if (!readQuoted(s)) return false;
            out = Value(std::move(s));
            return true;
        }
        default:
            if (isBareStart()) {
                out = Value(readBare());
                return true;
            }
            return failSaw(m_p, expected);
        }
    }

    bool isBareStart() const {
        // A '/' that opens a comment was skipped already, so any bare
        // character here starts a string.
        return m_p < m_end && (classOf(*m_p) & kBare);
    }

    std::string readBare() {
        const char* start = m_p;
        while (m_p < m_end && (classOf(*m_p) & kBare)) {
            // A comment ends a bare string, as it ends any other element.
            if (*m_p == '/' && m_p + 1 < m_end && (m_p[1] == '/' || m_p[1] == '*')) break;
            ++m_p;
        }
        return std::string(start, m_p);
    }

    bool readKey(std::string& key, const char* expected) {
        if (m_p < m_end && *m_p == '"') return readQuoted(key);
        if (isBareStart()) {
            key = readBare();
            return true;
        }
        return failSaw(m_p, expected);
    }

    bool readDictionary(Value& out) {
        if (!enter(m_p)) return false;
        ++m_p;
        const std::size_t base = m_entries.size();
        for (;;) {
            if (!skipSpace()) return false;
            if (m_p < m_end && *m_p == '}') {
                ++m_p;
                break;
            }
            std::string key;
            if (!readKey(key, "expected a key or '}'")) return false;
            if (!skipSpace()) return false;
            if (m_p == m_end || *m_p != '=') return failSaw(m_p, "expected '=' after key");
            ++m_p;
            Value value;
            if (!readValue(value, "expected a value after '='") || !skipSpace()) return false;
            if (m_p == m_end || *m_p != ';') return failSaw(m_p, "expected ';' after value");
            ++m_p;
            m_entries.emplace_back(std::move(key), std::move(value));
        }
        out = Value(Dictionary::fromEntries(takeEntries(base)));
        --m_depth;
        return true;
    }

    // The entries above `base` in a vector of their exact size: containers
    // are gathered on one shared stack so that a finished one holds no spare
    // capacity and the next one reuses the stack's memory.
    std::vector<Dictionary::Entry> takeEntries(std::size_t base) {
        std::vector<Dictionary::Entry> entries;
        entries.reserve(m_entries.size() - base);
        for (std::size_t i = base; i < m_entries.size(); ++i) entries.push_back(std::move(m_entries[i]));
        m_entries.resize(base);
        return entries;
    }

    bool readArray(Value& out) {
        if (!enter(m_p)) return false;
        ++m_p;
        const std::size_t base = m_values.size();
        if (!skipSpace()) return false;
        if (m_p < m_end && *m_p == ')') {
            ++m_p;
        } else {
            for (;;) {
                Value element;
                if (!readValue(element, "expected a value or ')'") || !skipSpace()) return false;
                m_values.push_back(std::move(element));
                if (m_p < m_end && *m_p == ',') {
                    ++m_p;
                    if (!skipSpace()) return false;
                    if (m_p < m_end && *m_p == ')') {  // a trailing comma
                        ++m_p;
                        break;
                    }
                    continue;
                }
                if (m_p < m_end && *m_p == ')') {
                    ++m_p;
                    break;
                }
                return failSaw(m_p, "expected ',' or ')' after array element");
            }
        }
        Array elements;
        elements.reserve(m_values.size() - base);
        for (std::size_t i = base; i < m_values.size(); ++i) elements.push_back(std::move(m_values[i]));
        m_values.resize(base);
        out = Value(std::move(elements));
        --m_depth;
        return true;
    }

    bool readData(Value& out) {
        const char* start = m_p++;
        Data data;
        // Two digits per byte at most; the closing '>' bounds the size.
        if (const void* close = std::memchr(m_p, '>', static_cast<std::size_t>(m_end - m_p)))
            data.bytes.reserve(static_cast<std::size_t>(static_cast<const char*>(close) - m_p) / 2);
        int pending = -1;
        for (;;) {
            if (!skipSpace()) return false;
            if (m_p == m_end) return fail(start, "unterminated data: expected '>'");
            char c = *m_p;
            if (c == '>') {
                if (pending >= 0) return fail(m_p, "odd number of hexadecimal digits in data");
                ++m_p;
                break;
            }
            if (!(classOf(c) & kHex)) return failSaw(m_p, "expected a hexadecimal digit or '>' in data");
            if (pending < 0) {
                pending = hexValue(c);
            } else {
                data.bytes.push_back(static_cast<std::uint8_t>(pending << 4 | hexValue(c)));
                pending = -1;
            }
            ++m_p;
        }
        out = Value(std::move(data));
        return true;
    }

    bool readTyped(Value& out) {
        const char* start = m_p;
        m_p += 2;
        if (m_p == m_end) return fail(start, "unterminated typed value: expected '>'");
        const char type = *m_p++;
        const void* close = std::memchr(m_p, '>', static_cast<std::size_t>(m_end - m_p));
        if (!close) return fail(start, "unterminated typed value: expected '>'");
        std::string_view content(m_p, static_cast<std::size_t>(static_cast<const char*>(close) - m_p));
        const char* contentStart = m_p;
        m_p = static_cast<const char*>(close) + 1;
        switch (type) {
        case 'I': {
            std::int64_t i;
            if (!parseInteger(content, i)) {
                std::string_view digits = content;
                if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
                bool digitsOnly = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
                return fail(contentStart, digitsOnly ? "integer '" + excerpt(content) + "' is out of range"
                                                     : "expected an integer in <*I...>, saw '" + excerpt(content) + "'");
            }
            out = Value::integer(i);
            return true;
        }
        case 'R': {
            double r;
            if (!parseReal(content, r))
                return fail(contentStart, "expected a real number in range in <*R...>, saw '" + excerpt(content) + "'");
            out = Value::real(r);
            return true;
        }
        case 'B':
            if (content == "Y" || content == "N") {
                out = Value::boolean(content == "Y");
                return true;
            }
            return fail(contentStart, "expected Y or N in <*B...>, saw '" + excerpt(content) + "'");
        case 'D': {
            double seconds;
            std::string why;
            if (!parseDate(content, DateStyle::OpenStep, seconds, why))
                return fail(contentStart, why + " in <*D...>, saw '" + excerpt(content) + "'");
            out = Value(Date{seconds});
            return true;
        }
        default:
            return fail(start + 2, "expected I, R, B or D after '<*', saw " +
                                       describeAt(m_text, static_cast<std::size_t>(start + 2 - m_text.data())));
        }
    }

    // ---- quoted strings -----------------------------------------------------

    // Skips the well-formed UTF-8 sequence at m_p, or fails there.
    bool skipUtf8() {
        std::size_t n = utf8SequenceLength(reinterpret_cast<const unsigned char*>(m_p),
                                           reinterpret_cast<const unsigned char*>(m_end));
        if (n == 0) return fail(m_p, "invalid UTF-8 in string");
        m_p += n;
        return true;
    }

    bool readQuoted(std::string& out) {
        const char* open = m_p++;
        const char* runStart = m_p;
        // Most strings hold no escapes: find the closing quote and copy once.
        for (;;) {
            while (m_p < m_end && !(classOf(*m_p) & kQuoteStop)) ++m_p;
            if (m_p == m_end) return fail(open, "unterminated string: expected '\"'");
            if (*m_p == '"') {
                out.assign(runStart, m_p);
                ++m_p;
                return true;
            }
            if (*m_p == '\\') break;
            if (!skipUtf8()) return false;
        }
        m_scratch.assign(runStart, m_p);
        for (;;) {
            const char* run = m_p;
            while (m_p < m_end && !(classOf(*m_p) & kQuoteStop)) ++m_p;
            m_scratch.append(run, m_p);
            if (m_p == m_end) return fail(open, "unterminated string: expected '\"'");
            char c = *m_p;
            if (c == '"') {
                ++m_p;
                break;
            }
            if (c != '\\') {
                run = m_p;
                if (!skipUtf8()) return false;
                m_scratch.append(run, m_p);
                continue;
            }
            if (!readEscape(open)) return false;
        }
        out.assign(m_scratch);
        return true;
    }

    bool readEscape(const char* open) {
        const char* escape = m_p++;
        if (m_p == m_end) return fail(open, "unterminated string: expected '\"'");
        char c = *m_p;
        switch (c) {
        case 'a': m_scratch += '\a'; break;
        case 'b': m_scratch += '\b'; break;
        case 'f': m_scratch += '\f'; break;
        case 'n': m_scratch += '\n'; break;
        case 'r': m_scratch += '\r'; break;
        case 't': m_scratch += '\t'; break;
        case 'v': m_scratch += '\v'; break;
        case 'U': return readUnicodeEscape(escape);
        default:
            if (c >= '0' && c <= '7') {
                // Up to three octal digits, taken as a character code as this
                // platform's Foundation does.
                unsigned code = 0;
                for (int i = 0; i < 3 && m_p < m_end && *m_p >= '0' && *m_p <= '7'; ++i) code = code * 8 + (*m_p++ - '0');
                appendUtf8(m_scratch, code);
                return true;
            }
            if (static_cast<unsigned char>(c) >= 0x80) {
                // Any other escaped character stands for itself.
                const char* run = m_p;
                if (!skipUtf8()) return false;
                m_scratch.append(run, m_p);
                return true;
            }
            m_scratch += c;
            break;
        }
        ++m_p;
        return true;
    }

    // `\U` and one to four hexadecimal digits; UTF-16 surrogate pairs, written
    // as two escapes, make one character.
    bool readUnicodeEscape(const char* escape) {
        auto hexUnit = [&](std::uint32_t& unit) {
            ++m_p;  // past 'U'
            unit = 0;
            int digits = 0;
            while (digits < 4 && m_p < m_end && (classOf(*m_p) & kHex)) {
                unit = unit * 16 + static_cast<std::uint32_t>(hexValue(*m_p++));
                ++digits;
            }
            return digits > 0;
        };
        std::uint32_t unit;
        if (!hexUnit(unit)) return failSaw(m_p, "expected 1 to 4 hexadecimal digits after \\U");
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(escape, "lone surrogate in \\U escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low;
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'U') return fail(escape, "lone surrogate in \\U escape");
            ++m_p;
            if (!hexUnit(low)) return failSaw(m_p, "expected 1 to 4 hexadecimal digits after \\U");
            if (low < 0xDC00 || low > 0xDFFF) return fail(escape, "lone surrogate in \\U escape");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(m_scratch, unit);
        return true;
    }

    // ---- strings files ------------------------------------------------------

    bool readStringsEntries(Dictionary& out) {
        const std::size_t base = m_entries.size();
        for (;;) {
            if (!skipSpace()) return false;
            if (m_p == m_end) break;
            std::string key;
            if (!readKey(key, "expected a key")) return false;
            if (!skipSpace()) return false;
            if (m_p < m_end && *m_p == ';') {
                // `"key";` maps the key to itself.
                ++m_p;
                Value value(key);
                m_entries.emplace_back(std::move(key), std::move(value));
                continue;
            }
            if (m_p == m_end || *m_p != '=') return failSaw(m_p, "expected '=' or ';' after key");
            ++m_p;
            Value value;
            if (!readValue(value, "expected a value after '='") || !skipSpace()) return false;
            if (m_p == m_end || *m_p != ';') return failSaw(m_p, "expected ';' after value");
            ++m_p;
            m_entries.emplace_back(std::move(key), std::move(value));
        }
        out = Dictionary::fromEntries(takeEntries(base));
        return true;
    }

    std::string_view m_text;
    const char* m_p;
    const char* m_end;
    std::size_t m_depth = 0;
    std::vector<Dictionary::Entry> m_entries;
    std::vector<Value> m_values;
    std::string m_scratch;

    bool m_failed = false;
    std::size_t m_errorOffset = 0;
    std::string m_errorMessage;
};

}  // namespace

Result<Value> readOpenStep(std::string_view text) { return Reader(text).readDocument(); }

Result<Dictionary> readStringsFile(std::string_view text) { return Reader(text).readStrings(); }

}  // namespace ns::plist::detail
