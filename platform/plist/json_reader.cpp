// JSON (RFC 8259) read into property-list values: objects become
// dictionaries, numbers integers or reals, and null, which no property list
// holds, is refused with its position.
#include <cstdint>
#include <string>

#include "platform/plist/plist.h"
#include "platform/plist/typed_values.h"
#include "platform/plist/utf8.h"

namespace ns::plist {

namespace {

// Recursive-descent parsing over one view of the text, with a single cursor, m_at, that all the
// reading methods move forward. read() starts the descent; readValue picks a method by the first
// character, and objects and arrays call back into it one level deeper. A method that fails
// records the error, returns false, and its callers return at once, so the first failure is the
// one reported. The text is not copied, so it must outlive the reader, and since nothing rewinds
// the cursor, each reader serves one read().
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : m_text(text) {}

    Result<Value> read() {
        Value value;
        skipSpace();
        if (!readValue(value, 0)) return m_error;
        skipSpace();
        // One value makes the whole text: `1 2` reads the 1, skips the space and fails at the 2.
        if (m_at < m_text.size()) {
            fail("expected the end of the text after the value, saw " + seen());
            return m_error;
        }
        return value;
    }

private:
    bool fail(std::string message) { return failAt(m_at, std::move(message)); }

    // Returns false whatever it is given, so that a caller can record the error and leave in one
    // statement. The position is worked out by a scan from the start of the text, a cost paid only
    // on failure.
    bool failAt(std::size_t at, std::string message) {
        // Lines and columns, counted in characters, for the one error there is.
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < at && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(m_text[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        m_error.line = line;
        m_error.column = column;
        m_error.message = std::move(message);
        return false;
    }

    std::string seen() const {
        if (m_at >= m_text.size()) return "end of input";
        const char c = m_text[m_at];
        if (static_cast<unsigned char>(c) < 0x20) return "a control character";
        return std::string("'") + c + "'";
    }

    void skipSpace() {
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }

    // Moves the cursor only on a match, so a misspelt word is reported at its first letter. substr
    // stops at the end of the text, so a cut-off `tr` merely compares unequal. What follows the
    // word is left to the caller: `truex` matches here and fails at the x.
    bool literal(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }

    bool readValue(Value& value, std::size_t depth) {
        // Each level of nesting is a level of recursion, so this bound keeps a long run of '['
        // from exhausting the stack. The outermost value has depth 0, and plain values count as
        // well as containers.
        if (depth > kMaxNestingDepth) return fail("nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
        if (m_at >= m_text.size()) return fail("expected a value, saw end of input");
        switch (m_text[m_at]) {
        case '{': return readObject(value, depth);
        case '[': return readArray(value, depth);
        case '"': {
            std::string s;
            if (!readString(s)) return false;
            value = Value(std::move(s));
            return true;
        }
        case 't':
            // The comma operator drops the result of the assignment and returns true. Without a
            // match, the break leads to the general message below.
            if (literal("true")) return value = Value::boolean(true), true;
            break;
        case 'f':
            if (literal("false")) return value = Value::boolean(false), true;
            break;
        case 'n':
            if (m_text.substr(m_at, 4) == "null") return fail("null has no property-list value");
            break;
        default:
            if (m_text[m_at] == '-' || (m_text[m_at] >= '0' && m_text[m_at] <= '9')) return readNumber(value);
            break;
        }
        return fail("expected a value, saw " + seen());
    }

    bool readObject(Value& value, std::size_t depth) {
        ++m_at;
        Dictionary dictionary;
        skipSpace();
        // The empty object is taken before the loop because the loop demands a key on each round.
        // That is also what refuses `{"a":1,}`: after the comma a '}' is not a quote.
        if (m_at < m_text.size() && m_text[m_at] == '}') {
            ++m_at;
            value = Value(std::move(dictionary));
            return true;
        }
        for (;;) {
            skipSpace();
            if (m_at >= m_text.size() || m_text[m_at] != '"') return fail("expected a key in quotes, saw " + seen());
            std::string key;
            if (!readString(key)) return false;
            skipSpace();
            if (m_at >= m_text.size() || m_text[m_at] != ':') return fail("expected ':' after the key, saw " + seen());
            ++m_at;
            skipSpace();
            Value item;
            if (!readValue(item, depth + 1)) return false;
            // A repeated key takes the later value, as other readers do.
            dictionary.setObject(std::move(item), key);
            skipSpace();
            if (m_at < m_text.size() && m_text[m_at] == ',') {
                ++m_at;
                continue;
            }
            if (m_at < m_text.size() && m_text[m_at] == '}') {
                ++m_at;
                value = Value(std::move(dictionary));
                return true;
            }
            return fail("expected ',' or '}' after a member, saw " + seen());
        }
    }

    bool readArray(Value& value, std::size_t depth) {
        ++m_at;
        Array array;
        skipSpace();
        if (m_at < m_text.size() && m_text[m_at] == ']') {
            ++m_at;
            value = Value(std::move(array));
            return true;
        }
        for (;;) {
            skipSpace();
            // The element is read in place. The reference stays good during the recursion, since
            // nested arrays fill their own Array and this one grows only on the next round.
            array.emplace_back();
            if (!readValue(array.back(), depth + 1)) return false;
            skipSpace();
            if (m_at < m_text.size() && m_text[m_at] == ',') {
                ++m_at;
                continue;
            }
            if (m_at < m_text.size() && m_text[m_at] == ']') {
                ++m_at;
                value = Value(std::move(array));
                return true;
            }
            return fail("expected ',' or ']' after an element, saw " + seen());
        }
    }

    bool hex4(std::uint32_t& unit) {
        // Checked before any digit is read, so the loop needs no bounds test. The cursor moves
        // only once all four digits are good, which puts the error at the first of them.
        if (m_at + 4 > m_text.size()) return fail("expected four hexadecimal digits after \\u");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at + i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return fail("expected four hexadecimal digits after \\u");
            unit = unit << 4 | static_cast<std::uint32_t>(digit);
        }
        m_at += 4;
        return true;
    }

    bool readString(std::string& out) {
        // The cursor stands on the opening quote. Its place is kept because an unclosed string is
        // noticed only at the end of the text, far from where the mistake is.
        const std::size_t start = m_at++;
        for (;;) {
            if (m_at >= m_text.size()) return failAt(start, "a string that is not closed");
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c < 0x20) return fail("a control character inside a string; write it as an escape");
            if (c >= 0x80) {
                // JSON is UTF-8; other bytes would make a string no writer takes.
                const std::size_t length = detail::utf8SequenceLength(m_text, m_at);
                if (length == 0) return fail("the text is not valid UTF-8 here");
                out.append(m_text.substr(m_at, length));
                m_at += length;
                continue;
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                ++m_at;
                continue;
            }
            // Keeps the place of the backslash, so that a bad escape is reported where it begins
            // though the cursor has passed it.
            const std::size_t escape = m_at++;
            if (m_at >= m_text.size()) return failAt(start, "a string that is not closed");
            const char e = m_text[m_at++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t unit;
                if (!hex4(unit)) return false;
                // A high surrogate counts only with a low one escaped right after it; neither half
                // is a character alone.
                if (unit >= 0xD800 && unit < 0xDC00) {
                    std::uint32_t low;
                    if (m_text.substr(m_at, 2) != "\\u") return failAt(escape, "a lone surrogate in \\u escapes");
                    m_at += 2;
                    if (!hex4(low)) return false;
                    if (low < 0xDC00 || low >= 0xE000) return failAt(escape, "a lone surrogate in \\u escapes");
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else if (unit >= 0xDC00 && unit < 0xE000) {
                    return failAt(escape, "a lone surrogate in \\u escapes");
                }
                detail::appendUtf8(out, unit);
                break;
            }
            default: return failAt(escape, std::string("an unknown escape \\") + e);
            }
        }
    }

    bool readNumber(Value& value) {
        const std::size_t start = m_at;
        // Steps over a run of digits and returns its length; zero means that a required digit is
        // missing.
        auto digits = [&] {
            const std::size_t from = m_at;
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
            return m_at - from;
        };
        if (m_text[m_at] == '-') ++m_at;
        const std::size_t integral = m_at;
        if (digits() == 0) return fail("expected a digit, saw " + seen());
        // `integral` lies after the sign, so `-012` is refused like `012`, while `0`, `-0` and
        // `0.5` pass, their run being one digit long.
        if (m_text[integral] == '0' && m_at - integral > 1) return failAt(start, "a number with a leading zero");
        // The spelling decides the kind, not the amount: `1.0` and `1e2` become reals though they
        // are whole.
        bool isReal = false;
        if (m_at < m_text.size() && m_text[m_at] == '.') {
            ++m_at;
            isReal = true;
            if (digits() == 0) return fail("expected a digit after '.', saw " + seen());
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            isReal = true;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) ++m_at;
            if (digits() == 0) return fail("expected a digit in the exponent, saw " + seen());
        }
        const std::string_view text = m_text.substr(start, m_at - start);
        if (!isReal) {
            std::int64_t i;
            std::uint64_t u;
            // Signed 64 bits are tried first, then unsigned, so 18446744073709551615 keeps its
            // exact value. An integer that fits neither goes on to be read as a double, which may
            // round it.
            if (detail::parseInteger(text, i)) return value = Value::integer(i), true;
            if (detail::parseLargeUnsigned(text, u)) return value = Value::unsignedInteger(u), true;
        }
        double d;
        if (!detail::parseReal(text, d)) return failAt(start, "a number out of range: " + std::string(text));
        value = Value::real(d);
        return true;
    }

    std::string_view m_text;
    // A byte offset, not a count of characters; failAt turns it into line and column.
    std::size_t m_at = 0;
    Error m_error;
};

}  // namespace

Result<Value> parseJson(std::string_view text) {
    // A byte-order mark would otherwise be refused as the start of a value. It is cut off before
    // the reader sees the text, so error columns don't count it.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return JsonReader(text).read();
}

}  // namespace ns::plist
