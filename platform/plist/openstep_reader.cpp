#include "platform/plist/openstep_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/plist/openstep_lexing.h"
#include "platform/plist/source_text.h"
#include "platform/plist/typed_values.h"

namespace ns::plist::detail {

namespace {

using namespace lexing;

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
    // `out` is none on entry.
    bool readValue(Value& out, const char* expected) {
        if (!skipSpace()) return false;
        if (m_p == m_end) return failSaw(m_p, expected);
        switch (*m_p) {
        case '{': return readDictionary(out);
        case '(': return readArray(out);
        case '<':
            if (m_p + 1 < m_end && m_p[1] == '*') return readTyped(out);
            return readData(out);
        case '"':
            return readQuotedValue([&](auto&& text) { out = Value(std::forward<decltype(text)>(text)); });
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

    std::string_view readBare() {
        const char* start = m_p;
        for (;;) {
            m_p = skipBareRun(m_p, m_end);
            // A comment ends a bare string, as it ends any other element.
            if (m_p == m_end || *m_p != '/' || (m_p + 1 < m_end && (m_p[1] == '/' || m_p[1] == '*'))) break;
            ++m_p;
        }
        return std::string_view(start, static_cast<std::size_t>(m_p - start));
    }

    // A key is a view of the input or of m_keyScratch, valid until the next key.
    bool readKey(std::string_view& key, const char* expected) {
        if (m_p < m_end && *m_p == '"') return readQuoted(key, m_keyScratch);
        if (isBareStart()) {
            key = readBare();
            return true;
        }
        return failSaw(m_p, expected);
    }

    // A string value straight after '=' is built in its entry, with its key,
    // sparing the moves from a value of its own; false when something else
    // stands there, or the string is bad (then m_failed says so).
    bool readEntryString(std::vector<Dictionary::Entry>& entries, std::string_view key) {
        auto make = [&](auto&& text) {
            entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                 std::forward_as_tuple(std::forward<decltype(text)>(text)));
        };
        if (m_p < m_end && *m_p == '"') return readQuotedValue(make);
        if (!isBareStart()) return false;
        make(readBare());
        return true;
    }

    // Containers gather their elements on one shared stack, so that a
    // finished one is copied into a vector of its exact size and the next one
    // reuses the stack's memory. The outermost container of the text, which
    // usually holds most of it, is the exception: it is built in its own
    // vector, reserved from the share of the text read so far, so that the
    // largest list is never held twice.
    template <class T>
    void makeRoom(std::vector<T>& items, const char* start) {
        if (items.size() < items.capacity()) return;
        const std::size_t n = items.size();
        const std::size_t read = static_cast<std::size_t>(m_p - start);
        const std::size_t total = static_cast<std::size_t>(m_end - start);
        // At least an eighth more, at most four times as many: the estimate
        // is only as good as the text read so far is like the rest, and a
        // cap of twice as many would, when the count is a power of two, stop
        // just short of the end and take one more step with the whole list
        // held twice.
        std::size_t want = n + n / 8 + 4;
        if (read > 0) {
            double estimate = static_cast<double>(n) * static_cast<double>(total) / static_cast<double>(read);
            estimate += estimate / 8 + 4;  // a margin, so that the end rarely needs one more step
            want = std::clamp(static_cast<std::size_t>(std::min(estimate, 1e18)), want, 4 * n + 16);
        }
        items.reserve(want);
    }

    template <class T>
    static std::vector<T> takeFrom(std::vector<T>& stack, std::size_t base) {
        std::vector<T> items;
        items.reserve(stack.size() - base);
        items.insert(items.end(), std::make_move_iterator(stack.begin() + static_cast<std::ptrdiff_t>(base)),
                     std::make_move_iterator(stack.end()));
        stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
        return items;
    }

    bool readDictionary(Value& out) {
        const char* start = m_p;
        if (!enter(m_p)) return false;
        ++m_p;
        const bool outermost = m_depth == 1 && !m_inStringsFile;
        std::vector<Dictionary::Entry> own;
        std::vector<Dictionary::Entry>& entries = outermost ? own : m_entries;
        const std::size_t base = entries.size();
        for (;;) {
            if (!skipSpace()) return false;
            if (m_p < m_end && *m_p == '}') {
                ++m_p;
                break;
            }
            std::string_view key;
            if (!readKey(key, "expected a key or '}'")) return false;
            if (!skipSpace()) return false;
            if (m_p == m_end || *m_p != '=') return failSaw(m_p, "expected '=' after key");
            ++m_p;
            if (!skipSpace()) return false;
            if (outermost) makeRoom(entries, start);
            if (!readEntryString(entries, key)) {
                if (m_failed) return false;
                // Read into a value of our own: a nested container grows the
                // shared stack and moves the entry. The key goes in first, as
                // the nested keys reuse its scratch.
                const std::size_t at = entries.size();
                entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
                Value value;
                if (!readValue(value, "expected a value after '='")) return false;
                entries[at].second = std::move(value);
            }
            if (!skipSpace()) return false;
            if (m_p == m_end || *m_p != ';') return failSaw(m_p, "expected ';' after value");
            ++m_p;
        }
        out = Value(Dictionary::fromEntries(outermost ? std::move(own) : takeFrom(m_entries, base)));
        --m_depth;
        return true;
    }

    bool readArray(Value& out) {
        const char* start = m_p;
        if (!enter(m_p)) return false;
        ++m_p;
        const bool outermost = m_depth == 1 && !m_inStringsFile;
        Array own;
        Array& values = outermost ? own : m_values;
        const std::size_t base = values.size();
        if (!skipSpace()) return false;
        if (m_p < m_end && *m_p == ')') {
            ++m_p;
        } else {
            for (;;) {
                Value element;
                if (!readValue(element, "expected a value or ')'") || !skipSpace()) return false;
                if (outermost) makeRoom(values, start);
                values.push_back(std::move(element));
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
        out = Value(outermost ? std::move(own) : takeFrom(m_values, base));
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
            // Runs of whole bytes (two digits each) go straight in; spaces,
            // comments and the end take the careful path below.
            if (pending < 0)
                while (m_end - m_p >= 2 && (classOf(m_p[0]) & kHex) && (classOf(m_p[1]) & kHex)) {
                    data.bytes.push_back(static_cast<std::uint8_t>(hexValue(m_p[0]) << 4 | hexValue(m_p[1])));
                    m_p += 2;
                }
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
    // Text in other scripts comes in runs of such sequences: skips them all.
    bool skipUtf8() {
        do {
            std::size_t n = utf8SequenceLength(reinterpret_cast<const unsigned char*>(m_p),
                                               reinterpret_cast<const unsigned char*>(m_end));
            if (n == 0) return fail(m_p, "invalid UTF-8 in string");
            m_p += n;
        } while (m_p < m_end && static_cast<unsigned char>(*m_p) >= 0x80);
        return true;
    }

    // The text of the quoted string at m_p: a view of the input when it holds
    // no escapes, else a view of `scratch`, where the unescaped text is built.
    // The quote that closes the string whose escape starts at `from`: the
    // first one after an even number of backslashes. Null when there is none.
    const char* closingQuote(const char* from) const {
        for (const char* q = from;; ++q) {
            q = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(m_end - q)));
            if (!q) return nullptr;
            std::size_t backslashes = 0;
            while (q - backslashes > from && q[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\') ++backslashes;
            if (backslashes % 2 == 0) return q;
        }
    }

    // A string value: a view of the input, or, when it holds escapes, moved
    // out of the string it was unescaped into rather than copied from it.
    template <class Make>
    bool readQuotedValue(Make make) {
        std::string_view text;
        std::string owned;
        if (!readQuoted(text, owned)) return false;
        if (!owned.empty() && text.data() == owned.data()) {
            owned.resize(text.size());
            make(std::move(owned));
        } else {
            make(text);
        }
        return true;
    }

    bool readQuoted(std::string_view& out, std::string& scratch) {
        const char* open = m_p++;
        const char* runStart = m_p;
        // Most strings hold no escapes: find the closing quote and copy once.
        for (;;) {
            m_p = skipQuotedRun(m_p, m_end);
            if (m_p == m_end) return fail(open, "unterminated string: expected '\"'");
            if (*m_p == '"') {
                out = std::string_view(runStart, static_cast<std::size_t>(m_p - runStart));
                ++m_p;
                return true;
            }
            if (*m_p == '\\') break;
            if (!skipUtf8()) return false;
        }
        // No escape makes the text longer than it is written, so the raw
        // length up to the closing quote is room enough: one allocation,
        // however many escapes follow.
        Builder build(scratch);
        if (const char* close = closingQuote(m_p)) build.reserve(static_cast<std::size_t>(close - runStart) + 4);
        build.put(runStart, static_cast<std::size_t>(m_p - runStart));
        for (;;) {
            const char* run = m_p;
            m_p = skipQuotedRun(m_p, m_end);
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
        char c = *m_p;
        switch (c) {
        case 'a': build.put('\a'); break;
        case 'b': build.put('\b'); break;
        case 'f': build.put('\f'); break;
        case 'n': build.put('\n'); break;
        case 'r': build.put('\r'); break;
        case 't': build.put('\t'); break;
        case 'v': build.put('\v'); break;
        case 'U': return readUnicodeEscape(escape, build);
        default:
            if (c >= '0' && c <= '7') {
                // Up to three octal digits, taken as a character code as this
                // platform's Foundation does.
                unsigned code = 0;
                for (int i = 0; i < 3 && m_p < m_end && *m_p >= '0' && *m_p <= '7'; ++i) code = code * 8 + (*m_p++ - '0');
                build.putUtf8(code);
                return true;
            }
            if (static_cast<unsigned char>(c) >= 0x80) {
                // Any other escaped character stands for itself.
                const char* run = m_p;
                if (!skipUtf8()) return false;
                build.put(run, static_cast<std::size_t>(m_p - run));
                return true;
            }
            build.put(c);
            break;
        }
        ++m_p;
        return true;
    }

    // `\U` and one to four hexadecimal digits; UTF-16 surrogate pairs, written
    // as two escapes, make one character.
    bool readUnicodeEscape(const char* escape, Builder& build) {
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
        build.putUtf8(unit);
        return true;
    }

    // ---- strings files ------------------------------------------------------

    // The entries of a strings file, which is an outermost container too.
    bool readStringsEntries(Dictionary& out) {
        const char* start = m_p;
        m_inStringsFile = true;
        std::vector<Dictionary::Entry> entries;
        for (;;) {
            if (!skipSpace()) return false;
            if (m_p == m_end) break;
            std::string_view key;
            if (!readKey(key, "expected a key")) return false;
            if (!skipSpace()) return false;
            makeRoom(entries, start);
            if (m_p < m_end && *m_p == ';') {
                // `"key";` maps the key to itself.
                ++m_p;
                entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(key));
                continue;
            }
            if (m_p == m_end || *m_p != '=') return failSaw(m_p, "expected '=' or ';' after key");
            ++m_p;
            if (!skipSpace()) return false;
            if (!readEntryString(entries, key)) {
                if (m_failed) return false;
                // Values nest on the shared stacks, never in `entries`, so the
                // entry stays where it is while its value is read.
                entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
                if (!readValue(entries.back().second, "expected a value after '='")) return false;
            }
            if (!skipSpace()) return false;
            if (m_p == m_end || *m_p != ';') return failSaw(m_p, "expected ';' after value");
            ++m_p;
        }
        out = Dictionary::fromEntries(std::move(entries));
        return true;
    }

    std::string_view m_text;
    const char* m_p;
    const char* m_end;
    std::size_t m_depth = 0;
    bool m_inStringsFile = false;  // its entries are the outermost container
    std::vector<Dictionary::Entry> m_entries;
    std::vector<Value> m_values;
    std::string m_keyScratch;  // an unescaped key

    bool m_failed = false;
    std::size_t m_errorOffset = 0;
    std::string m_errorMessage;
};

}  // namespace

Result<Value> readOpenStep(std::string_view text) { return Reader(text).readDocument(); }

Result<Dictionary> readStringsFile(std::string_view text) { return Reader(text).readStrings(); }

}  // namespace ns::plist::detail
