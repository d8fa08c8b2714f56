#include "platform/plist/openstep_reader.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/plist/openstep_read_typed.h"

namespace ns::plist::detail {

namespace {

using namespace lexing;

// The grammar of containers and documents, over the parts that read what
// they hold.
class Reader : public reading::TypedReader {
public:
    using TypedReader::TypedReader;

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
    // ---- values -------------------------------------------------------------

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

    std::size_t m_depth = 0;
    bool m_inStringsFile = false;  // its entries are the outermost container
    std::array<std::size_t, 16> m_siblingCounts{};       // the last dictionary's count, by depth
    std::array<std::size_t, 16> m_siblingArrayCounts{};  // the last array's count, by depth
};

}  // namespace

Result<Value> readOpenStep(std::string_view text) { return Reader(text).readDocument(); }

Result<Dictionary> readStringsFile(std::string_view text) { return Reader(text).readStrings(); }

}  // namespace ns::plist::detail
