// The OpenStep text writer. The length of the text is worked out first, from
// a walk over the tree that reads no string's bytes, so that the text is
// sized once; the writer then stores each piece through a cursor, with a
// check of room per piece rather than per byte.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/plist/openstep_quoting.h"
#include "platform/plist/plist.h"
#include "platform/plist/text_buffer.h"
#include "platform/plist/typed_values.h"

namespace ns::plist {

namespace {

using detail::TextBuffer;
using namespace detail::quoting;

// A newline and the tabs of the deepest indentation written in one store.
constexpr std::size_t kIndentRun = 32;
constexpr auto kIndent = [] {
    std::array<char, kIndentRun> run{};
    run.fill('\t');
    run[0] = '\n';
    return run;
}();

constexpr auto kHexPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    const char digits[] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) pairs[b] = {digits[b >> 4], digits[b & 15]};
    return pairs;
}();

// "<*I-9223372036854775808>", and "<*R" with the longest shortest form of a
// double (-2.2250738585072014e-308) and '>'.
constexpr std::size_t kIntegerRoom = 24;
constexpr std::size_t kRealRoom = 28;
constexpr std::size_t kDateRoom = 48;  // a date with a fraction of usual length

// Room past the estimate for the most a piece asks for beyond its bytes (an
// indentation stored whole, a window of a string with escapes), so that the
// last pieces do not grow the text.
constexpr std::size_t kSlack = std::max(kIndentRun, kEscapeWindowRoom);

// Bounds of the text of the values that hold no others; see estimate().
template <bool kPretty>
std::size_t estimateLeaf(const Value& value) {
    switch (value.kind()) {
    case Kind::String: return value.string()->size() + 2;
    case Kind::Data: {
        std::size_t bytes = value.data()->bytes.size();
        return 2 + bytes * 2 + (kPretty ? bytes / 4 : 0);
    }
    case Kind::Integer: return kIntegerRoom;
    case Kind::Real: return kRealRoom;
    case Kind::Boolean: return 5;
    case Kind::Date: return kDateRoom;
    default: return 0;
    }
}

/// The length of `value`'s text when no string in it needs an escape and no
/// date a long fraction, which holds for nearly every file, and more than
/// it otherwise: the text is sized to it once, and grows for the others.
template <bool kPretty>
std::size_t estimate(const Value& value, std::size_t depth) {
    // The writer refuses anything deeper, so there is no need to look.
    if (depth >= kMaxNestingDepth) return 0;
    auto item = [depth](const Value& v) {
        Kind k = v.kind();
        return k == Kind::Dictionary || k == Kind::Array ? estimate<kPretty>(v, depth + 1) : estimateLeaf<kPretty>(v);
    };
    if (const Dictionary* d = value.dictionary()) {
        std::size_t n = 2 + (kPretty && !d->isEmpty() ? depth + 1 : 0);
        for (const auto& [key, v] : *d) n += key.size() + 2 + (kPretty ? depth + 2 + 3 : 1) + 1 + item(v);
        return n;
    }
    if (const Array* a = value.array()) {
        std::size_t n = 2 + (kPretty && !a->empty() ? depth + 1 : 0);
        for (const Value& v : *a) n += (kPretty ? depth + 2 : 0) + 1 + item(v);
        return n;
    }
    return estimateLeaf<kPretty>(value);
}

// The text of a value, or the error of a value that has none. Every piece is
// written at a cursor that each function takes and returns, kept in a
// register rather than in the object, which every byte stored might alias; a
// null cursor means the value cannot be written, with the reason in m_error.
template <bool kPretty>
class Writer {
public:
    Writer(std::string& out, const Value& value) : m_out(out, estimate<kPretty>(value, 0) + 1 + kSlack) {}

    bool write(const Value& value) {
        char* w = writeItem(m_out.begin(), value, 0);
        if (!w) return false;
        if constexpr (kPretty) *w++ = '\n';
        m_out.finish(w);
        return true;
    }

    /// "cannot write the value at Oracle.subname: ..." once the failure has
    /// unwound to the top.
    std::string errorMessage() const {
        std::string path;
        for (auto it = m_errorPath.rbegin(); it != m_errorPath.rend(); ++it) {
            if (!path.empty() && (*it)[0] != '[') path += '.';
            path += *it;
        }
        return path.empty() ? "cannot write the value: " + m_error
                            : "cannot write the value at " + path + ": " + m_error;
    }

private:
    // Room a string leaves after its bytes, so that the separator after it
    // (" = ", ';', ',') needs no check of its own.
    static constexpr std::size_t kAfter = 8;

    // Most values are strings: they are written here, without the dispatch.
    // Leaves room for kAfter bytes.
    char* writeItem(char* w, const Value& value, std::size_t depth) {
        if (const std::string* s = value.string()) [[likely]]
            return writeString(m_out.ensure(w, s->size() + 2 + kAfter), *s);
        w = writeValue(w, value, depth);
        return w ? m_out.ensure(w, kAfter) : nullptr;
    }

    char* writeValue(char* w, const Value& value, std::size_t depth) {
        switch (value.kind()) {
        case Kind::String: return writeString(m_out.ensure(w, value.string()->size() + 2 + kAfter), *value.string());
        case Kind::Dictionary: return writeDictionary(w, *value.dictionary(), depth);
        case Kind::Array: return writeArray(w, *value.array(), depth);
        case Kind::Data: return writeData(w, *value.data());
        case Kind::Integer: {
            w = m_out.ensure(w, kIntegerRoom);
            std::memcpy(w, "<*I", 3);
            w = std::to_chars(w + 3, w + kIntegerRoom - 1, *value.integer()).ptr;
            *w++ = '>';
            return w;
        }
        case Kind::Real:
            m_scratch.clear();
            detail::appendReal(m_scratch, *value.real());
            return writeTyped(w, "<*R", m_scratch);
        case Kind::Boolean:
            w = m_out.ensure(w, 5);
            std::memcpy(w, *value.boolean() ? "<*BY>" : "<*BN>", 5);
            return w + 5;
        case Kind::Date:
            m_scratch.clear();
            if (!detail::appendDate(m_scratch, value.date()->secondsSince1970, detail::DateStyle::OpenStep))
                return fail("a date outside the years 1 to 9999 cannot be written");
            return writeTyped(w, "<*D", m_scratch);
        case Kind::None: return fail("a none value cannot be written");
        case Kind::Opaque:
            return fail("an object (" + value.description() + ") has no property-list text form");
        }
        return fail("a value of unknown kind cannot be written");
    }

    // "<*R0.5>": a typed value's tag, its text and '>'.
    char* writeTyped(char* w, const char (&tag)[4], const std::string& text) {
        const char* p = text.data();
        const std::size_t n = text.size();
        w = m_out.ensure(w, 3 + n + kBlockSize);
        std::memcpy(w, tag, 3);
        w = copyRun(w + 3, p, n, p + n);
        *w++ = '>';
        return w;
    }

    char* fail(std::string message) {
        m_error = std::move(message);
        return nullptr;
    }

    char* failAt(std::string segment) {
        m_errorPath.push_back(std::move(segment));
        return nullptr;
    }

    // A newline and the indentation of `depth` when pretty, with room for
    // `extra` bytes after them.
    char* openLine(char* w, std::size_t depth, std::size_t extra) {
        if constexpr (!kPretty) return m_out.ensure(w, extra);
        if (depth < kIndentRun) [[likely]] {
            w = m_out.ensure(w, kIndentRun + extra);
            std::memcpy(w, kIndent.data(), kIndentRun);
            return w + depth + 1;
        }
        w = m_out.ensure(w, depth + 1 + extra);
        *w++ = '\n';
        std::memset(w, '\t', depth);
        return w + depth;
    }

    // Bare when it is letters and digits only, else quoted; a string without
    // escapes or non-ASCII bytes, nearly every one, is copied in one piece.
    // Expects room for its length, its quotes and kAfter bytes, and leaves
    // room for kAfter bytes.
    char* writeString(char* w, const std::string& s) {
        const char* p = s.data();
        const std::size_t n = s.size();
        if (n == 0) {
            std::memcpy(w, "\"\"", 2);
            return w + 2;
        }
        if (n > kBlockSize) return writeLong(w, p, n);
        ShortString bytes(p, n);
        if (bytes.hasStops()) [[unlikely]]
            return writeWithEscapes(w, p, n);
        // A branch rather than arithmetic on the cursor: once predicted, the
        // next piece need not wait for the test.
        if (bytes.isPlain()) {
            bytes.store(w);
            return w + n;
        }
        *w = '"';
        bytes.store(w + 1);
        w[n + 1] = '"';
        return w + n + 2;
    }

    [[gnu::noinline]] char* writeLong(char* w, const char* p, std::size_t n) {
        unsigned notPlain = 0;
        for (std::size_t i = 0; i < n; i += kBlockSize) {
            // The last block overlaps the one before it.
            BlockMasks m = classifyBlock(p + std::min(i, n - kBlockSize));
            if (m.stops) return writeWithEscapes(w, p, n);
            notPlain |= m.notPlain;
        }
        // Long strings are nearly always quoted; see writeString(). The copy
        // stays within the room for the string: its last block overlaps the
        // one before.
        bool quoted = notPlain != 0;
        if (quoted) *w++ = '"';
        std::size_t i = 0;
        for (; i + kBlockSize <= n; i += kBlockSize) std::memcpy(w + i, p + i, kBlockSize);
        if (i < n) std::memcpy(w + n - kBlockSize, p + n - kBlockSize, kBlockSize);
        w += n;
        if (quoted) *w++ = '"';
        return w;
    }

    // Escapes and text in other scripts take the long way.
    [[gnu::noinline]] char* writeWithEscapes(char* w, const char* p, std::size_t n) {
        w = writeEscaped(m_out, w, p, n);
        return w ? m_out.ensure(w, kAfter) : fail("the string is not valid UTF-8");
    }

    bool enter(std::size_t depth) {
        if (depth < kMaxNestingDepth) return true;
        fail("nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels cannot be written, nor read back");
        return false;
    }

    char* writeDictionary(char* w, const Dictionary& d, std::size_t depth) {
        if (!enter(depth)) return nullptr;
        w = m_out.ensure(w, 1);
        *w++ = '{';
        const Dictionary::Entry* entries = d.begin();
        const std::size_t count = d.count();
        for (std::size_t i = 0; i < count; ++i) {
            const auto& [key, value] = entries[i];
            w = writeString(openLine(w, depth + 1, key.size() + 2 + kAfter), key);
            if (!w) return failAt(key);
            if constexpr (kPretty) {
                std::memcpy(w, " = ", 3);
                w += 3;
            } else {
                *w++ = '=';
            }
            w = writeItem(w, value, depth + 1);
            if (!w) return failAt(key);
            *w++ = ';';
        }
        w = kPretty && count > 0 ? openLine(w, depth, 1) : m_out.ensure(w, 1);
        *w++ = '}';
        return w;
    }

    char* writeArray(char* w, const Array& a, std::size_t depth) {
        if (!enter(depth)) return nullptr;
        w = m_out.ensure(w, 1);
        *w++ = '(';
        const Value* items = a.data();
        const std::size_t count = a.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) *w++ = ',';  // in the room the item before left
            w = writeItem(openLine(w, depth + 1, 0), items[i], depth + 1);
            if (!w) return failAt(indexSegment(i));
        }
        w = kPretty && count > 0 ? openLine(w, depth, 1) : m_out.ensure(w, 1);
        *w++ = ')';
        return w;
    }

    static std::string indexSegment(std::size_t i) {
        std::string segment = "[";
        segment += std::to_string(i);
        segment += ']';
        return segment;
    }

    // Hex digits in groups of four bytes, a space between groups when pretty.
    char* writeData(char* w, const Data& data) {
        const std::uint8_t* b = data.bytes.data();
        std::size_t n = data.bytes.size();
        w = m_out.ensure(w, n * 2 + (kPretty ? n / 4 : 0) + 2);
        *w++ = '<';
        for (std::size_t i = 0; i < n; i += 4) {
            if (kPretty && i > 0) *w++ = ' ';
            std::size_t group = std::min<std::size_t>(4, n - i);
            for (std::size_t j = 0; j < group; ++j) std::memcpy(w + 2 * j, kHexPairs[b[i + j]].data(), 2);
            w += 2 * group;
        }
        *w++ = '>';
        return w;
    }

    TextBuffer m_out;
    std::string m_scratch;
    std::string m_error;
    std::vector<std::string> m_errorPath;  // innermost first
};

template <bool kPretty>
Result<std::string> writeWith(const Value& value) {
    Result<std::string> result;
    std::string out;
    Writer<kPretty> writer(out, value);
    if (!writer.write(value)) {
        result.error.message = writer.errorMessage();
        return result;
    }
    result.value = std::move(out);
    return result;
}

}  // namespace

Result<std::string> writeOpenStep(const Value& value, Style style) {
    return style == Style::Pretty ? writeWith<true>(value) : writeWith<false>(value);
}

}  // namespace ns::plist
