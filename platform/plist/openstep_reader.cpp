#include "platform/plist/openstep_reader.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/plist/base64.h"
#include "platform/plist/openstep_lexing.h"
#include "platform/plist/openstep_kernels.h"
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

    // Elements stand a short run of white space apart, or none: a byte at a
    // time, as a loop the processor predicts lets it run ahead, while the end
    // of a classified block is a result the next element has to wait for.
    // Comments, rarer, take the longer way.
    bool skipSpace() {
        while (m_p < m_end && (classOf(*m_p) & kSpace)) ++m_p;
        if (m_p == m_end || *m_p != '/') return true;
        return skipComments();
    }

    // From a '/' after white space: the comments there and the white space
    // between and after them. Kept out of line, so that skipSpace is small
    // enough to be inlined everywhere.
    [[gnu::noinline]] bool skipComments() {
        for (;;) {
            if (m_end - m_p < 2 || *m_p != '/') return true;
            if (m_p[1] == '/') {
                m_p += 2;
                while (m_p < m_end && *m_p != '\n' && *m_p != '\r') ++m_p;
            } else if (m_p[1] == '*') {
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
            } else {
                return true;
            }
            m_p = kernels::skipSpaceRun(m_p, m_end);
        }
    }

    // ---- values -------------------------------------------------------------

    // Builds a value in `out`, which is none: as a none value owns nothing,
    // it needs no destruction first, and the value is made where it stays
    // instead of being moved there.
    template <class... Args>
    static void place(Value& out, Args&&... args) {
        assert(out.isNone());
        std::construct_at(&out, std::forward<Args>(args)...);
    }

    bool enter(const char* at) { return ++m_depth <= kMaxNestingDepth || failNesting(at); }
    [[gnu::noinline]] bool failNesting(const char* at) {
        return fail(at, "nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels");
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
            if (m_p + 1 < m_end && m_p[1] == '[') return readBase64Data(out);
            return readData(out);
        case '"':
            return readQuotedValue([&](auto&& text) { place(out, std::forward<decltype(text)>(text)); });
        default:
            if (isBareStart()) {
                place(out, readBare());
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

    // A comment starts only where an element or a separator may start: '/'
    // is a bare character, so inside a bare string "//" and "/*" are part of
    // it, as in `jdbc://host/x`, which a user typing a URL writes unquoted
    // and the other Foundation reads as one string. The runs the scanner
    // steps over end at each '/', which is rare.
    std::string_view readBare() {
        const char* start = m_p;
        for (;;) {
            m_p = kernels::skipBareRun(m_p, m_end);
            if (m_p == m_end || *m_p != '/') break;
            ++m_p;
        }
        return std::string_view(start, static_cast<std::size_t>(m_p - start));
    }

    // The '=' after a key and the white space around it. The writer puts one
    // space on either side, which is tested for first.
    bool readEquals() {
        if (m_end - m_p >= 4 && m_p[0] == ' ' && m_p[1] == '=' && m_p[2] == ' ' && !(classOf(m_p[3]) & kGap)) {
            m_p += 3;
            return true;
        }
        if (!skipSpace()) return false;
        if (m_p == m_end || *m_p != '=') return failSaw(m_p, "expected '=' after key");
        ++m_p;
        return skipSpace();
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

    // The ';' that ends an entry, after the white space before it.
    bool readSemicolon() {
        if (!skipSpace()) return false;
        if (m_p == m_end || *m_p != ';') return failSaw(m_p, "expected ';' after value");
        ++m_p;
        return true;
    }

    // ---- containers -----------------------------------------------------------

    // Each container builds its elements in storage of its own. A nested one
    // is sized after the last container of its kind read at its depth, which
    // for the records of a file is right; one that holds much of the text
    // grows from the share of the text read so far, as the entries of a
    // strings file do here.
    template <class T>
    void makeRoom(std::vector<T>& items, const char* start) {
        if (items.size() < items.capacity()) return;
        items.reserve(roomFor(items.size(), start));
    }

    // Room for the elements of a container that holds much of the text, `n`
    // of which were read since it opened at `start`, estimated from the share
    // of the text read so far.
    std::size_t roomFor(std::size_t n, const char* start) const {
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
        return want;
    }

    // Records of a file tend to hold as many entries as their siblings do:
    // the last count at this depth sizes a nested dictionary's storage, and
    // its entries are built there, where they stay; one that outgrows the
    // guess doubles. The outermost one, and a nested one past a few dozen
    // entries (the templates of a settings domain under one key, say), grows
    // from the share of the text read since it opened instead, at most four
    // times as large a step, which for a file of like records is right after
    // a few steps. A small dictionary cannot grow that way: its first
    // entries are too small a share of the text to judge by. Repeated keys
    // fold, and a large dictionary's index is built, once, when it closes.
    // The margin of an estimate (an eighth, and a few more) is left in place
    // then, since cutting it would hold the entries twice at the very end;
    // only an estimate that a text of unlike parts misled by more is cut.
    static constexpr std::size_t kEstimatedFrom = 64;

    bool readDictionary(Value& out) {
        const char* start = m_p;
        if (!enter(m_p)) return false;
        ++m_p;
        const bool outermost = m_depth == 1 && !m_inStringsFile;
        std::size_t& guess = m_siblingCounts[std::min(m_depth, m_siblingCounts.size() - 1)];
        Dictionary::Filler entries(outermost ? 1 : guess);
        bool estimated = false;
        for (;;) {
            if (!skipSpace()) return false;
            if (m_p < m_end && *m_p == '}') {
                ++m_p;
                break;
            }
            std::string_view key;
            if (!readKey(key, "expected a key or '}'") || !readEquals()) return false;
            if (entries.count() == entries.capacity() && (outermost || entries.count() >= kEstimatedFrom)) {
                entries.reserve(roomFor(entries.count(), start));
                estimated = true;
            }
            if (!readEntryValue(entries, key) || !readSemicolon()) return false;
        }
        if (!outermost && entries.count() > 0) guess = entries.count();
        place(out, entries.finish(estimated ? entries.count() / 4 + 16 : 0));
        --m_depth;
        return true;
    }

    // The value after `key =`, built in its entry.
    [[gnu::always_inline]] bool readEntryValue(Dictionary::Filler& entries, std::string_view key) {
        if (m_p < m_end && *m_p == '"')
            return readQuotedValue([&](auto&& text) { entries.add(key, std::forward<decltype(text)>(text)); });
        if (isBareStart()) {
            entries.add(key, readBare());
            return true;
        }
        // A nested value reuses the key's scratch: the key goes in first.
        return readValue(entries.add(key), "expected a value after '='");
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

    // Every list is its container's own, and nothing else grows it while
    // an element is read: each element is read where it stays, a string
    // built there at once.
    bool readElement(Array& values) {
        if (m_p < m_end && *m_p == '"')
            return readQuotedValue([&](auto&& text) { values.emplace_back(std::forward<decltype(text)>(text)); });
        if (isBareStart()) {
            values.emplace_back(readBare());
            return true;
        }
        return readValue(values.emplace_back(), "expected a value or ')'");
    }

    bool readArray(Value& out) {
        const char* start = m_p;
        if (!enter(m_p)) return false;
        ++m_p;
        const bool outermost = m_depth == 1 && !m_inStringsFile;
        // A list is sized as a dictionary is: a nested one after the last one
        // read at its depth, doubling past that; the outermost one, and a
        // nested one past a few dozen elements, from the share of the text
        // read since it opened.
        std::size_t& guess = m_siblingArrayCounts[std::min(m_depth, m_siblingArrayCounts.size() - 1)];
        Array values;
        bool estimated = false;
        if (!skipSpace()) return false;
        if (m_p < m_end && *m_p == ')') {
            ++m_p;
        } else {
            if (!outermost) values.reserve(std::max<std::size_t>(guess, 1));
            for (;;) {
                if (values.size() == values.capacity() && (outermost || values.size() >= kEstimatedFrom)) {
                    values.reserve(roomFor(values.size(), start));
                    estimated = true;
                }
                if (!readElement(values) || !skipSpace()) return false;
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
        if (!outermost && !values.empty()) guess = values.size();
        // A guess too large is cut to the elements' exact count, and so is an
        // estimate that a text of unlike parts misled; an estimate's own
        // margin stays, as for a dictionary.
        const std::size_t slack = estimated ? values.size() / 4 + 16 : 0;
        if (values.capacity() - values.size() > slack)
            values = Array(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
        place(out, std::move(values));
        --m_depth;
        return true;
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

    // ---- quoted strings -----------------------------------------------------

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
                entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
                if (!readValue(entries.back().second, "expected a value after '='")) return false;
            }
            if (!readSemicolon()) return false;
        }
        out = Dictionary::fromEntries(std::span(entries));
        return true;
    }

    std::string_view m_text;
    const char* m_p;
    const char* m_end;
    std::size_t m_depth = 0;
    bool m_inStringsFile = false;  // its entries are the outermost container
    std::array<std::size_t, 16> m_siblingCounts{};  // the last dictionary's count, by depth
    std::array<std::size_t, 16> m_siblingArrayCounts{};  // the last array's count, by depth
    std::string m_keyScratch;            // an unescaped key
    std::string m_valueScratch;          // an unescaped string value

    bool m_failed = false;
    std::size_t m_errorOffset = 0;
    std::string m_errorMessage;
};

}  // namespace

Result<Value> readOpenStep(std::string_view text) { return Reader(text).readDocument(); }

Result<Dictionary> readStringsFile(std::string_view text) { return Reader(text).readStrings(); }

}  // namespace ns::plist::detail
