/*
 * Turns a Value tree into the text of an XML property list. writeXml puts down the fixed header,
 * then XmlWriter walks the tree depth first and appends to the one string both share; containers
 * call back into write for their children, one tab deeper. A step that cannot go on records a
 * message and returns false, the false travels up through the callers, and writeXml then hands
 * back the error instead of the half-written text.
 */
#include "platform/plist/base64.h"
#include "platform/plist/plist.h"
#include "platform/plist/source_text.h"
#include "platform/plist/typed_values.h"

namespace ns::plist {

namespace {

class XmlWriter {
public:
    explicit XmlWriter(std::string& out) : m_out(out) {}

    // Indents by itself, so a caller must leave the output at the start of a line; each branch
    // that succeeds ends with a line feed to keep that true.
    bool write(const Value& value, std::size_t depth) {
        indent(depth);
        switch (value.kind()) {
        case Kind::String:
            m_out += "<string>";
            if (!writeText(*value.string())) return false;
            m_out += "</string>\n";
            return true;
        case Kind::Dictionary: return writeDict(*value.dictionary(), depth);
        case Kind::Array: return writeArray(*value.array(), depth);
        case Kind::Data:
            m_out += "<data>";
            detail::appendBase64(m_out, value.data()->bytes);
            m_out += "</data>\n";
            return true;
        case Kind::Integer:
            m_out += "<integer>" + std::to_string(*value.integer()) + "</integer>\n";
            return true;
        case Kind::UnsignedInteger:
            // Shares its tag with the signed kind: a 7 of either kind gives the same text, so the
            // output does not keep the difference.
            m_out += "<integer>" + std::to_string(*value.unsignedInteger()) + "</integer>\n";
            return true;
        case Kind::Real:
            m_out += "<real>";
            detail::appendReal(m_out, *value.real());
            m_out += "</real>\n";
            return true;
        case Kind::Boolean: m_out += *value.boolean() ? "<true/>\n" : "<false/>\n"; return true;
        case Kind::Date:
            m_out += "<date>";
            if (!detail::appendDate(m_out, value.date()->secondsSince1970, detail::DateStyle::Xml))
                return fail("a date outside the years 1 to 9999 cannot be written");
            m_out += "</date>\n";
            return true;
        case Kind::None: return fail("a none value cannot be written");
        case Kind::Opaque: return fail("an object (" + value.description() + ") has no property-list form");
        }
        return fail("a value of unknown kind cannot be written");
    }

    std::string error;

private:
    bool fail(std::string message) {
        // The first message is kept, and the false result lets a caller fail and return in one
        // statement.
        if (error.empty()) error = "cannot write the value as XML: " + std::move(message);
        return false;
    }

    void indent(std::size_t depth) { m_out.append(depth, '\t'); }

    // Characters XML 1.0 cannot hold (control characters, U+FFFE and
    // U+FFFF) go in as `\U` and four hexadecimal digits, as the other
    // Foundation writes them and both readers decode them; a backslash that
    // such a reader would take for the start of one is written as `\U005C`.
    bool writeText(const std::string& s) {
        // The loop below copies bytes of 0x80 and above one at a time, which relies on the whole
        // string having been checked first.
        if (!detail::isValidUtf8(s)) return fail("the string is not valid UTF-8");
        auto unit = [&](unsigned u) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            m_out += "\\U";
            // Takes four bits at a time from the top: 0x1B gives 0, 0, 1 and B, so the text reads
            // `\U001B`.
            for (int shift = 12; shift >= 0; shift -= 4) m_out += kHex[(u >> shift) & 15];
        };
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char ch = s[i];
            auto c = static_cast<unsigned char>(ch);
            // U+FFFE is EF BF BE in UTF-8 and U+FFFF is EF BF BF: the mask lets both last bytes
            // through, and the lowest bit tells which one it was.
            if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
                (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
                unit(0xFFFE | (static_cast<unsigned char>(s[i + 2]) & 1));
                // Together with the loop's own step this passes all three bytes.
                i += 2;
                continue;
            }
            switch (c) {
            case '&': m_out += "&amp;"; break;
            case '<': m_out += "&lt;"; break;
            case '>': m_out += "&gt;"; break;
            // A raw carriage return would read back as a line feed.
            case '\r': m_out += "&#13;"; break;
            case '\\':
                // In `\U0041` the backslash is replaced and the text becomes `\U005CU0041`; in
                // `C:\Users` it stays, because `s` is no hexadecimal digit.
                if (startsUnicodeEscape(s, i))
                    unit('\\');
                else
                    m_out += ch;
                break;
            default:
                // Tab and line feed are the only characters below 0x20 that pass unchanged;
                // carriage return has its own case above.
                if (c < 0x20 && c != '\t' && c != '\n')
                    unit(c);
                else
                    m_out += ch;
            }
        }
        return true;
    }

    // Whether `\U` and four hexadecimal digits stand at `i`.
    static bool startsUnicodeEscape(const std::string& s, std::size_t i) {
        // The length is tested first, so that the five characters after the backslash exist when
        // they are read.
        if (s.size() - i < 6 || s[i + 1] != 'U') return false;
        // Setting bit 0x20 folds upper case onto lower case ('C', 0x43, becomes 'c', 0x63), so
        // digits of both cases count.
        for (std::size_t k = i + 2; k < i + 6; ++k)
            if (!((s[k] >= '0' && s[k] <= '9') || ((s[k] | 0x20) >= 'a' && (s[k] | 0x20) <= 'f'))) return false;
        return true;
    }

    bool writeDict(const Dictionary& d, std::size_t depth) {
        // Tested before emptiness, so even an empty container is refused at the limit, while a
        // scalar may still stand there. This also bounds the recursion between write and the
        // container methods.
        if (depth >= kMaxNestingDepth) return fail("nesting too deep");
        if (d.isEmpty()) {
            m_out += "<dict/>\n";
            return true;
        }
        m_out += "<dict>\n";
        for (const auto& [key, value] : d) {
            indent(depth + 1);
            m_out += "<key>";
            if (!writeText(key)) return false;
            m_out += "</key>\n";
            // The value follows on the line after its key at the same depth, so the two are paired
            // by order alone.
            if (!write(value, depth + 1)) return false;
        }
        indent(depth);
        m_out += "</dict>\n";
        return true;
    }

    bool writeArray(const Array& a, std::size_t depth) {
        if (depth >= kMaxNestingDepth) return fail("nesting too deep");
        if (a.empty()) {
            m_out += "<array/>\n";
            return true;
        }
        m_out += "<array>\n";
        for (const auto& v : a)
            if (!write(v, depth + 1)) return false;
        indent(depth);
        m_out += "</array>\n";
        return true;
    }

    // Borrowed: the string must outlive the writer.
    std::string& m_out;
};

}  // namespace

Result<std::string> writeXml(const Value& value) {
    Result<std::string> result;
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    XmlWriter writer(out);
    if (!writer.write(value, 0)) {
        // The value stays unset, which is what makes the result test as a failure.
        result.error.message = writer.error;
        return result;
    }
    out += "</plist>\n";
    result.value = std::move(out);
    return result;
}

}  // namespace ns::plist
