// The OpenStep text writer. The length of the text is worked out first (see
// openstep_text_length.h), so that the text is sized once; the writer then
// stores each piece through a cursor, with a check of room per piece rather
// than per byte.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/plist/openstep_kernels.h"
#include "platform/plist/openstep_quoting.h"
#include "platform/plist/openstep_reals.h"
#include "platform/plist/openstep_text_length.h"
#include "platform/plist/openstep_typed_text.h"
#include "platform/plist/plist.h"
#include "platform/plist/text_buffer.h"
#include "platform/plist/typed_values.h"

namespace ns::plist {

namespace {

using detail::TextBuffer;
using namespace detail::quoting;
namespace writing = detail::writing;

// A newline and the tabs of the deepest indentation written in one store.
constexpr std::size_t kIndentRun = 32;
constexpr auto kIndent = [] {
    std::array<char, kIndentRun> run{};
    run.fill('\t');
    run[0] = '\n';
    return run;
}();

// "<*I-9223372036854775808>"
constexpr std::size_t kIntegerRoom = 24;

// Room past the estimate for the most a piece asks for beyond its bytes (an
// indentation stored whole, a window of a string with escapes), so that the
// last pieces do not grow the text.
constexpr std::size_t kSlack = std::max(kIndentRun, kEscapeWindowRoom);

// The text of a value, or the error of a value that has none. Every piece is
// written at a cursor that each function takes and returns, kept in a
// register rather than in the object, which every byte stored might alias; a
// null cursor means the value cannot be written, with the reason in m_error.
template <bool kPretty>
class Writer {
public:
    Writer(std::string& out, const Value& value) : m_out(out, writing::expectedLength(value, kPretty) + kSlack) {}
    // A text handed on in blocks needs no estimate of its length.
    explicit Writer(const TextSink& sink) : m_out(sink) {}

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
    static constexpr std::size_t kAfter = 16;

    // Most values are strings: they are written here, without the dispatch.
    // Each kind leaves room for kAfter bytes.
    char* writeItem(char* w, const Value& value, std::size_t depth) {
        if (const std::string* s = value.string()) [[likely]]
            return writeString(m_out.ensure(w, s->size() + 2 + kAfter), *s);
        return writeValue(w, value, depth);
    }

    char* writeValue(char* w, const Value& value, std::size_t depth) {
        switch (value.kind()) {
        case Kind::String: return writeString(m_out.ensure(w, value.string()->size() + 2 + kAfter), *value.string());
        case Kind::Dictionary: return writeDictionary(w, *value.dictionary(), depth);
        case Kind::Array: return writeArray(w, *value.array(), depth);
        case Kind::Data: return writeData(w, *value.data());
        case Kind::Integer: {
            w = m_out.ensure(w, kIntegerRoom + kAfter);
            std::memcpy(w, "<*I", 3);
            w = writing::writeInteger(w + 3, *value.integer());
            *w++ = '>';
            return w;
        }
        case Kind::UnsignedInteger: {
            const std::uint64_t u = *value.unsignedInteger();
            const unsigned length = writing::decimalLength(u);
            w = m_out.ensure(w, kIntegerRoom + kAfter);
            std::memcpy(w, "<*I", 3);
            writing::writeDigits(w + 3, u, length);
            w += 3 + length;
            *w++ = '>';
            return w;
        }
        case Kind::Real: {
            // "<*R", the real and '>'.
            w = m_out.ensure(w, 4 + writing::kLongestReal + kAfter);
            std::memcpy(w, "<*R", 3);
            w = writing::writeReal(w + 3, *value.real());
            *w++ = '>';
            return w;
        }
        case Kind::Boolean:
            w = m_out.ensure(w, 5 + kAfter);
            std::memcpy(w, *value.boolean() ? "<*BY>" : "<*BN>", 5);
            return w + 5;
        case Kind::Date: {
            double seconds = value.date()->secondsSince1970;
            writing::WholeDate date;
            if (date.of(seconds)) [[likely]] {
                w = m_out.ensure(w, 4 + writing::WholeDate::kLength + kAfter);
                std::memcpy(w, "<*D", 3);
                w = date.write(w + 3);
                *w++ = '>';
                return w;
            }
            m_scratch.clear();
            if (!detail::appendDate(m_scratch, seconds, detail::DateStyle::OpenStep))
                return fail("a date outside the years 1 to 9999 cannot be written");
            return writeTyped(w, "<*D", m_scratch);
        }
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
        w = m_out.ensure(w, 3 + n + std::max(kBlockSize, 1 + kAfter));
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
    // room for kAfter bytes. Inlined into the loops over keys and items,
    // which saves a call per string.
    [[gnu::always_inline]] char* writeString(char* w, const std::string& s) {
        const char* p = s.data();
        const std::size_t n = s.size();
        if (n == 0) {
            std::memcpy(w, "\"\"", 2);
            return w + 2;
        }
        if (n > kBlockSize) return writeLong(w, p, n);
        return kernels::writeShortString(w, s, [&](char* at) { return writeWithEscapes(at, p, n); });
    }

    // Long strings, nearly always quoted, are kept out of the loops over
    // keys and items. Expects and leaves room as writeString() does.
    [[gnu::noinline]] char* writeLong(char* w, const char* p, std::size_t n) {
        return kernels::writeLongString(w, p, n, [&](char* at) { return writeWithEscapes(at, p, n); });
    }

    // Escapes and text in other scripts take the long way.
    [[gnu::noinline]] char* writeWithEscapes(char* w, const char* p, std::size_t n) {
        w = writeEscaped(m_out, w, p, n);
        return w ? m_out.ensure(w, kAfter) : fail("the string is not valid UTF-8");
    }

    bool enter(std::size_t depth) {
        if (depth < kMaxNestingDepth) [[likely]]
            return true;
        return failTooDeep();
    }

    [[gnu::noinline]] bool failTooDeep() {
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
        w = kPretty && count > 0 ? openLine(w, depth, 1 + kAfter) : m_out.ensure(w, 1 + kAfter);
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
        w = kPretty && count > 0 ? openLine(w, depth, 1 + kAfter) : m_out.ensure(w, 1 + kAfter);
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
        const std::size_t n = data.bytes.size();
        w = m_out.ensure(w, 2 + writing::hexLength(n, kPretty) + std::max(writing::kHexOverrun, 1 + kAfter));
        *w++ = '<';
        w = writing::kernels::writeHex<kPretty>(w, data.bytes.data(), n);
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

template <bool kPretty>
Result<void> writeWith(const Value& value, const TextSink& sink) {
    Result<void> result;
    Writer<kPretty> writer(sink);
    if (!writer.write(value)) result = failure(writer.errorMessage());
    return result;
}

}  // namespace

Result<std::string> writeOpenStep(const Value& value, Style style) {
    return style == Style::Pretty ? writeWith<true>(value) : writeWith<false>(value);
}

Result<void> writeOpenStep(const Value& value, Style style, const TextSink& sink) {
    return style == Style::Pretty ? writeWith<true>(value, sink) : writeWith<false>(value, sink);
}

}  // namespace ns::plist
