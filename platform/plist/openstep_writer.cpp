#include <array>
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

class Writer {
public:
    Writer(std::string& out, Style style) : m_out(out), m_pretty(style == Style::Pretty) {}

    bool write(const Value& value, std::size_t depth) {
        switch (value.kind()) {
        case Kind::String: return writeString(*value.string());
        case Kind::Dictionary: return writeDictionary(*value.dictionary(), depth);
        case Kind::Array: return writeArray(*value.array(), depth);
        case Kind::Data: writeData(*value.data()); return true;
        case Kind::Integer:
            m_out += "<*I";
            m_out += std::to_string(*value.integer());
            m_out += '>';
            return true;
        case Kind::Real:
            m_out += "<*R";
            detail::appendReal(m_out, *value.real());
            m_out += '>';
            return true;
        case Kind::Boolean: m_out += *value.boolean() ? "<*BY>" : "<*BN>"; return true;
        case Kind::Date:
            m_out += "<*D";
            if (!detail::appendDate(m_out, value.date()->secondsSince1970, detail::DateStyle::OpenStep))
                return fail("a date outside the years 1 to 9999 cannot be written");
            m_out += '>';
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

private:
    bool fail(std::string message) {
        m_error = std::move(message);
        return false;
    }

    void newline(std::size_t depth) {
        m_out += '\n';
        m_out.append(depth, '\t');
    }

    bool writeString(const std::string& s) {
        bool bare = !s.empty();
        for (char c : s)
            if (!(classOf(c) & kPlain)) {
                bare = false;
                break;
            }
        if (bare) {
            m_out += s;
            return true;
        }
        return writeQuoted(s);
    }

    bool writeQuoted(const std::string& s) {
        m_out += '"';
        const char* p = s.data();
        const char* end = p + s.size();
        while (p < end) {
            const char* run = p;
            while (p < end && !(classOf(*p) & (kEscaped | kHigh))) ++p;
            m_out.append(run, p);
            if (p == end) break;
            unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 0x80) {
                std::size_t n = detail::utf8SequenceLength(reinterpret_cast<const unsigned char*>(p),
                                                           reinterpret_cast<const unsigned char*>(end));
                if (n == 0) return fail("the string is not valid UTF-8");
                m_out.append(p, n);
                p += n;
                continue;
            }
            m_out += '\\';
            switch (c) {
            case '"': m_out += '"'; break;
            case '\\': m_out += '\\'; break;
            case '\a': m_out += 'a'; break;
            case '\b': m_out += 'b'; break;
            case '\f': m_out += 'f'; break;
            case '\n': m_out += 'n'; break;
            case '\r': m_out += 'r'; break;
            case '\t': m_out += 't'; break;
            case '\v': m_out += 'v'; break;
            default:
                m_out += static_cast<char>('0' + (c >> 6));
                m_out += static_cast<char>('0' + ((c >> 3) & 7));
                m_out += static_cast<char>('0' + (c & 7));
                break;
            }
            ++p;
        }
        m_out += '"';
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
        m_out += '{';
        for (const auto& [key, value] : d) {
            if (m_pretty) newline(depth + 1);
            if (!writeString(key)) return failAt(key);
            m_out += m_pretty ? " = " : "=";
            if (!write(value, depth + 1)) return failAt(key);
            m_out += ';';
        }
        if (m_pretty && !d.isEmpty()) newline(depth);
        m_out += '}';
        return true;
    }

    bool writeArray(const Array& a, std::size_t depth) {
        if (!enter(depth)) return false;
        m_out += '(';
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i > 0) m_out += ',';
            if (m_pretty) newline(depth + 1);
            if (!write(a[i], depth + 1)) return failAt("[" + std::to_string(i) + "]");
        }
        if (m_pretty && !a.empty()) newline(depth);
        m_out += ')';
        return true;
    }

    void writeData(const Data& data) {
        static const char kDigits[] = "0123456789abcdef";
        m_out += '<';
        std::size_t n = data.bytes.size();
        m_out.reserve(m_out.size() + n * 2 + n / 4 + 1);
        for (std::size_t i = 0; i < n; ++i) {
            if (m_pretty && i > 0 && i % 4 == 0) m_out += ' ';
            m_out += kDigits[data.bytes[i] >> 4];
            m_out += kDigits[data.bytes[i] & 15];
        }
        m_out += '>';
    }

    bool failAt(std::string segment) {
        m_errorPath.push_back(std::move(segment));
        return false;
    }

    std::string& m_out;
    bool m_pretty;
    std::string m_error;
    std::vector<std::string> m_errorPath;  // innermost first
};

}  // namespace

Result<std::string> writeOpenStep(const Value& value, Style style) {
    Result<std::string> result;
    std::string out;
    Writer writer(out, style);
    if (!writer.write(value, 0)) {
        result.error.message = writer.errorMessage();
        return result;
    }
    if (style == Style::Pretty) out += '\n';
    result.value = std::move(out);
    return result;
}

}  // namespace ns::plist
