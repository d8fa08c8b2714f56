// JSON text of property-list values: for `pltool convert --to json` and
// `extract --json`, and for the host's --json output.
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/plist/base64.h"
#include "platform/plist/plist.h"
#include "platform/plist/typed_values.h"
#include "platform/plist/utf8.h"

namespace ns::plist {

namespace {

using detail::utf8SequenceLength;

// Walks a value recursively and appends its JSON to one string, m_out, shared by all the methods.
// Kinds that JSON lacks are written as strings or null, so reading the text back does not restore
// them: data comes out as base64, a date as quoted text. The depth passed down serves only the
// indentation. The public write() ends the text with a newline and moves m_out away, so each
// writer is meant for one value.
class JsonWriter {
public:
    explicit JsonWriter(Style style) : m_pretty(style == Style::Pretty) {}

    std::string write(const Value& value) {
        write(value, 0);
        m_out += '\n';
        return std::move(m_out);
    }

private:
    void writeString(std::string_view s) {
        m_out += '"';
        for (std::size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            const char* escape = c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
            if (escape) {
                m_out += escape;
                ++i;
                continue;
            }
            if (c < 0x20 || c == 0x7F) {
                // Six characters and the terminating zero take seven of the eight bytes.
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                m_out += buffer;
                ++i;
                continue;
            }
            const std::size_t length = utf8SequenceLength(s, i);
            if (length == 0) {
                // Bytes that are not UTF-8 become U+FFFD, so the output is
                // always valid JSON.
                m_out += "\\ufffd";
                // Only one byte is skipped, so the next is judged afresh: valid text after a bad
                // byte is kept, and two stray bytes give two replacements.
                ++i;
                continue;
            }
            m_out.append(s, i, length);
            i += length;
        }
        m_out += '"';
    }

    // Does nothing in the compact style, so callers need not test for it. Otherwise each level
    // indents by two spaces.
    void newline(std::size_t depth) {
        if (!m_pretty) return;
        m_out += '\n';
        m_out.append(depth * 2, ' ');
    }

    void write(const Value& value, std::size_t depth) {
        // The kind settles which accessor may be dereferenced, so a case must use the one that
        // matches it.
        switch (value.kind()) {
        case Kind::None: m_out += "null"; break;
        case Kind::String: writeString(*value.string()); break;
        case Kind::Data: {
            std::string text;
            detail::appendBase64(text, value.data()->bytes);
            writeString(text);
            break;
        }
        case Kind::Integer: m_out += std::to_string(*value.integer()); break;
        case Kind::UnsignedInteger: m_out += std::to_string(*value.unsignedInteger()); break;
        case Kind::Real:
            // JSON has no form for infinities and NaN.
            if (!std::isfinite(*value.real()))
                m_out += "null";
            else
                detail::appendReal(m_out, *value.real());
            break;
        case Kind::Boolean: m_out += *value.boolean() ? "true" : "false"; break;
        case Kind::Date: {
            std::string text;
            // A date that cannot be written in the XML form falls back to its seconds since 1970,
            // still as a string, so that a date has one JSON type.
            if (!detail::appendDate(text, value.date()->secondsSince1970, detail::DateStyle::Xml))
                text = std::to_string(value.date()->secondsSince1970);
            writeString(text);
            break;
        }
        case Kind::Opaque: writeString(value.description()); break;
        case Kind::Array: {
            const Array& array = *value.array();
            m_out += '[';
            for (std::size_t i = 0; i < array.size(); ++i) {
                // The comma goes before each element but the first, so none trails.
                if (i > 0) m_out += ',';
                newline(depth + 1);
                write(array[i], depth + 1);
            }
            // An empty array stays `[]` even in the pretty style. Otherwise the bracket returns to
            // the depth of the line that opened it: [1] at depth 0 puts the 1 two spaces in and
            // the ']' at the margin.
            if (!array.empty()) newline(depth);
            m_out += ']';
            break;
        }
        case Kind::Dictionary: {
            const Dictionary& dictionary = *value.dictionary();
            m_out += '{';
            // The loop has no index to test, so a flag tells the first member, which takes no
            // comma.
            bool first = true;
            for (const auto& [key, item] : dictionary) {
                if (!first) m_out += ',';
                first = false;
                newline(depth + 1);
                writeString(key);
                m_out += m_pretty ? ": " : ":";
                write(item, depth + 1);
            }
            if (!dictionary.isEmpty()) newline(depth);
            m_out += '}';
            break;
        }
        }
    }

    bool m_pretty;
    std::string m_out;
};

}  // namespace

// A new writer for each call, since write() gives its buffer away.
std::string writeJson(const Value& value, Style style) { return JsonWriter(style).write(value); }

}  // namespace ns::plist
