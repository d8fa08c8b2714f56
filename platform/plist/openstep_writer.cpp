#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/plist/plist.h"
#include "platform/plist/source_text.h"
#include "platform/plist/typed_values.h"

namespace ns::plist {

namespace {

enum : std::uint8_t {
    kPlain = 1,    // letters and digits: a string of only these is written bare
    kEscaped = 2,  // needs an escape inside quotes: '"', '\\', control characters
    kHigh = 4,     // part of a UTF-8 sequence, checked before it is written
};

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = kPlain;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = kPlain;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = kPlain;
    for (int c = 0; c < 0x20; ++c) t[c] = kEscaped;
    t[0x7F] = kEscaped;
    t['"'] = kEscaped;
    t['\\'] = kEscaped;
    for (int c = 0x80; c < 0x100; ++c) t[c] = kHigh;
    return t;
}
constexpr auto kClasses = makeClasses();

inline std::uint8_t classOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// The first byte in [p, end) that is not a letter or digit, four a step.
inline const char* skipPlain(const char* p, const char* end) {
    while (end - p >= 4) {
        if (!(classOf(p[0]) & kPlain)) return p;
        if (!(classOf(p[1]) & kPlain)) return p + 1;
        if (!(classOf(p[2]) & kPlain)) return p + 2;
        if (!(classOf(p[3]) & kPlain)) return p + 3;
        p += 4;
    }
    while (p < end && (classOf(*p) & kPlain)) ++p;
    return p;
}

// The first byte in [p, end) that a quoted string cannot hold as it is
// (kEscaped or kHigh), eight bytes at a time on little-endian machines.
inline const char* skipQuotable(const char* p, const char* end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    // Marks the bytes below `n` (at most 0x80); a borrow can mark a byte
    // after a true one, never before it, so the first mark is exact.
    auto below = [](std::uint64_t x, std::uint64_t n) { return (x - kOnes * n) & ~x & kHighBits; };
    // Escapes often come in a row: check the first byte alone before a word.
    if (p < end && (classOf(*p) & (kEscaped | kHigh))) return p;
    while (std::endian::native == std::endian::little && end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::uint64_t stops = below(w, 0x20) | below(w ^ (kOnes * '"'), 1) | below(w ^ (kOnes * '\\'), 1) |
                              below(w ^ (kOnes * 0x7F), 1) | (w & kHighBits);
        if (stops) return p + std::countr_zero(stops) / 8;
        p += 8;
    }
    while (p < end && !(classOf(*p) & (kEscaped | kHigh))) ++p;
    return p;
}

// The output text, written through a raw pointer into a string sized ahead:
// a file is written in many short pieces, and std::string's appends check
// and grow the capacity at each one.
class Output {
public:
    explicit Output(std::string& text) : m_text(text) { m_text.resize(kInitialSize); }
    ~Output() { m_text.resize(m_size); }

    /// Room for `n` more bytes; write them at the pointer, then commit them.
    char* room(std::size_t n) {
        if (m_text.size() - m_size < n) [[unlikely]]
            grow(n);
        return m_text.data() + m_size;
    }
    void commit(char* end) { m_size = static_cast<std::size_t>(end - m_text.data()); }

    void put(char c) {
        char* p = room(1);
        *p++ = c;
        commit(p);
    }
    void put(const char* s, std::size_t n) {
        char* p = room(n);
        std::memcpy(p, s, n);
        commit(p + n);
    }
    void put(std::string_view s) { put(s.data(), s.size()); }

private:
    static constexpr std::size_t kInitialSize = 1024;

    [[gnu::noinline]] void grow(std::size_t n) { m_text.resize(std::max(m_text.size() * 2, m_size + n)); }

    std::string& m_text;
    std::size_t m_size = 0;
};

class Writer {
public:
    Writer(std::string& out, Style style) : m_out(out), m_pretty(style == Style::Pretty) {}

    bool write(const Value& value, std::size_t depth) {
        switch (value.kind()) {
        case Kind::String: return writeString(*value.string());
        case Kind::Dictionary: return writeDictionary(*value.dictionary(), depth);
        case Kind::Array: return writeArray(*value.array(), depth);
        case Kind::Data: writeData(*value.data()); return true;
        case Kind::Integer: {
            char* p = m_out.room(32);
            std::memcpy(p, "<*I", 3);
            p = std::to_chars(p + 3, p + 31, *value.integer()).ptr;
            *p++ = '>';
            m_out.commit(p);
            return true;
        }
        case Kind::Real:
            m_scratch.assign("<*R");
            detail::appendReal(m_scratch, *value.real());
            m_scratch += '>';
            m_out.put(m_scratch);
            return true;
        case Kind::Boolean: m_out.put(*value.boolean() ? "<*BY>" : "<*BN>", 5); return true;
        case Kind::Date:
            m_scratch.assign("<*D");
            if (!detail::appendDate(m_scratch, value.date()->secondsSince1970, detail::DateStyle::OpenStep))
                return fail("a date outside the years 1 to 9999 cannot be written");
            m_scratch += '>';
            m_out.put(m_scratch);
            return true;
        case Kind::None: return fail("a none value cannot be written");
        case Kind::Opaque:
            return fail("an object (" + value.description() + ") has no property-list text form");
        }
        return fail("a value of unknown kind cannot be written");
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

    void finish() {
        if (m_pretty) m_out.put('\n');
    }

private:
    bool fail(std::string message) {
        m_error = std::move(message);
        return false;
    }

    void newline(std::size_t depth) {
        char* p = m_out.room(depth + 1);
        *p++ = '\n';
        std::memset(p, '\t', depth);
        m_out.commit(p + depth);
    }

    bool writeString(const std::string& s) {
        const char* p = s.data();
        const char* end = p + s.size();
        p = skipPlain(p, end);
        if (p == end && !s.empty()) {
            m_out.put(s);
            return true;
        }
        return writeQuoted(s, static_cast<std::size_t>(p - s.data()));
    }

    // `plain` leading bytes of `s` need no escape.
    bool writeQuoted(const std::string& s, std::size_t plain) {
        // An escape is at most four bytes for one (\ooo); reserving for the
        // worst case lets the loop write without further checks.
        char* w = m_out.room(s.size() * 4 + 2);
        *w++ = '"';
        std::memcpy(w, s.data(), plain);
        w += plain;
        const char* p = s.data() + plain;
        const char* end = s.data() + s.size();
        while (p < end) {
            const char* run = p;
            p = skipQuotable(p, end);
            std::memcpy(w, run, static_cast<std::size_t>(p - run));
            w += p - run;
            if (p == end) break;
            unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 0x80) {
                // Text in other scripts comes in runs of such sequences.
                do {
                    std::size_t n = detail::utf8SequenceLength(reinterpret_cast<const unsigned char*>(p),
                                                               reinterpret_cast<const unsigned char*>(end));
                    if (n == 0) {
                        m_out.commit(w);
                        return fail("the string is not valid UTF-8");
                    }
                    std::memcpy(w, p, n);
                    w += n;
                    p += n;
                } while (p < end && static_cast<unsigned char>(*p) >= 0x80);
                continue;
            }
            *w++ = '\\';
            switch (c) {
            case '"': *w++ = '"'; break;
            case '\\': *w++ = '\\'; break;
            case '\a': *w++ = 'a'; break;
            case '\b': *w++ = 'b'; break;
            case '\f': *w++ = 'f'; break;
            case '\n': *w++ = 'n'; break;
            case '\r': *w++ = 'r'; break;
            case '\t': *w++ = 't'; break;
            case '\v': *w++ = 'v'; break;
            default:
                *w++ = static_cast<char>('0' + (c >> 6));
                *w++ = static_cast<char>('0' + ((c >> 3) & 7));
                *w++ = static_cast<char>('0' + (c & 7));
                break;
            }
            ++p;
        }
        *w++ = '"';
        m_out.commit(w);
        return true;
    }

    bool enter(std::size_t depth) {
        if (depth >= kMaxNestingDepth)
            return fail("nesting deeper than " + std::to_string(kMaxNestingDepth) +
                        " levels cannot be written, nor read back");
        return true;
    }

    bool writeDictionary(const Dictionary& d, std::size_t depth) {
        if (!enter(depth)) return false;
        m_out.put('{');
        for (const auto& [key, value] : d) {
            if (m_pretty) newline(depth + 1);
            if (!writeString(key)) return failAt(key);
            if (m_pretty)
                m_out.put(" = ", 3);
            else
                m_out.put('=');
            if (!write(value, depth + 1)) return failAt(key);
            m_out.put(';');
        }
        if (m_pretty && !d.isEmpty()) newline(depth);
        m_out.put('}');
        return true;
    }

    bool writeArray(const Array& a, std::size_t depth) {
        if (!enter(depth)) return false;
        m_out.put('(');
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i > 0) m_out.put(',');
            if (m_pretty) newline(depth + 1);
            if (!write(a[i], depth + 1)) return failAt("[" + std::to_string(i) + "]");
        }
        if (m_pretty && !a.empty()) newline(depth);
        m_out.put(')');
        return true;
    }

    void writeData(const Data& data) {
        static const char kDigits[] = "0123456789abcdef";
        std::size_t n = data.bytes.size();
        char* w = m_out.room(n * 2 + n / 4 + 2);
        *w++ = '<';
        for (std::size_t i = 0; i < n; ++i) {
            if (m_pretty && i > 0 && i % 4 == 0) *w++ = ' ';
            *w++ = kDigits[data.bytes[i] >> 4];
            *w++ = kDigits[data.bytes[i] & 15];
        }
        *w++ = '>';
        m_out.commit(w);
    }

    bool failAt(std::string segment) {
        m_errorPath.push_back(std::move(segment));
        return false;
    }

    Output m_out;
    bool m_pretty;
    std::string m_scratch;
    std::string m_error;
    std::vector<std::string> m_errorPath;  // innermost first
};

}  // namespace

Result<std::string> writeOpenStep(const Value& value, Style style) {
    Result<std::string> result;
    std::string out;
    {
        Writer writer(out, style);
        if (!writer.write(value, 0)) {
            result.error.message = writer.errorMessage();
            return result;
        }
        writer.finish();
    }  // the writer trims `out` to the text written
    result.value = std::move(out);
    return result;
}

}  // namespace ns::plist
