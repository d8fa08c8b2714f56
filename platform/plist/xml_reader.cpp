#include <dlfcn.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <memory>

#include "platform/plist/base64.h"
#include "platform/plist/plist.h"
#include "platform/plist/source_text.h"
#include "platform/plist/typed_values.h"

namespace ns::plist {

namespace {

// libxml2 is loaded the first time XML is read rather than with this
// library: it and the libraries it brings (ICU among them) were more than
// half the start-up of a tool run that reads OpenStep text only, as nearly
// every run does. Its name is the one the linker would have recorded
// (SIGNBOX_LIBXML2_SONAME, from the build). Loaded once, and never
// unloaded.
struct LibXml {
    decltype(&::xmlInitParser) initParser = nullptr;
    decltype(&::xmlNewParserCtxt) newParserCtxt = nullptr;
    decltype(&::xmlFreeParserCtxt) freeParserCtxt = nullptr;
    decltype(&::xmlCtxtReadMemory) ctxtReadMemory = nullptr;
    decltype(&::xmlCtxtGetLastError) ctxtGetLastError = nullptr;
    decltype(&::xmlDocGetRootElement) docGetRootElement = nullptr;
    decltype(&::xmlFreeDoc) freeDoc = nullptr;
    decltype(&::xmlGetLineNo) getLineNo = nullptr;
    decltype(&::xmlSetGenericErrorFunc) setGenericErrorFunc = nullptr;
    // The calling thread's generic handler and its context, where this
    // libxml2 says (it need not).
    xmlGenericErrorFunc* (*genericError)() = nullptr;
    void** (*genericErrorContext)() = nullptr;
    std::string failure;  // why it could not be loaded, if it could not

    template <class F>
    bool resolve(void* handle, F& f, const char* name) {
        f = reinterpret_cast<F>(::dlsym(handle, name));
        if (!f) failure = std::string(SIGNBOX_LIBXML2_SONAME) + " has no " + name;
        return f != nullptr;
    }
};

const LibXml& libxml() {
    static const LibXml loaded = [] {
        LibXml api;
        void* handle = ::dlopen(SIGNBOX_LIBXML2_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            api.failure = why ? why : "cannot load " SIGNBOX_LIBXML2_SONAME;
            return api;
        }
        if (api.resolve(handle, api.initParser, "xmlInitParser") &&
            api.resolve(handle, api.newParserCtxt, "xmlNewParserCtxt") &&
            api.resolve(handle, api.freeParserCtxt, "xmlFreeParserCtxt") &&
            api.resolve(handle, api.ctxtReadMemory, "xmlCtxtReadMemory") &&
            api.resolve(handle, api.ctxtGetLastError, "xmlCtxtGetLastError") &&
            api.resolve(handle, api.docGetRootElement, "xmlDocGetRootElement") &&
            api.resolve(handle, api.freeDoc, "xmlFreeDoc") && api.resolve(handle, api.getLineNo, "xmlGetLineNo") &&
            api.resolve(handle, api.setGenericErrorFunc, "xmlSetGenericErrorFunc")) {
            api.genericError = reinterpret_cast<decltype(api.genericError)>(::dlsym(handle, "__xmlGenericError"));
            api.genericErrorContext =
                reinterpret_cast<decltype(api.genericErrorContext)>(::dlsym(handle, "__xmlGenericErrorContext"));
            api.initParser();
        }
        return api;
    }();
    return loaded;
}

struct DocFree {
    void operator()(xmlDoc* d) const { libxml().freeDoc(d); }
};
struct CtxtFree {
    void operator()(xmlParserCtxt* c) const { libxml().freeParserCtxt(c); }
};

void dropMessage(void*, const char*, ...) {}

// libxml2 reports some faults, such as bytes that do not convert from the
// encoding a document declares, through its generic handler rather than
// the parser's context, whatever the parse options say; and that handler
// prints them on standard error with the bytes at the fault, which may be
// a password's. While a text is read here the calling thread's handler
// drops them (the parse fails all the same, with its position), and the
// handler the thread had is put back afterwards.
class QuietGenericErrors {
public:
    explicit QuietGenericErrors(const LibXml& api) : m_api(api) {
        if (api.genericError && api.genericErrorContext) {
            m_saved = *api.genericError();
            m_savedContext = *api.genericErrorContext();
        }
        api.setGenericErrorFunc(nullptr, dropMessage);
    }
    ~QuietGenericErrors() { m_api.setGenericErrorFunc(m_savedContext, m_saved); }
    QuietGenericErrors(const QuietGenericErrors&) = delete;
    QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

private:
    const LibXml& m_api;
    xmlGenericErrorFunc m_saved = nullptr;  // none puts libxml2's own back
    void* m_savedContext = nullptr;
};

bool is(const xmlNode* node, const char* name) {
    return node->name && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

std::string_view nameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

bool isBlank(const xmlChar* s) {
    if (!s) return true;
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
    return true;
}

std::string_view trimmed(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The UTF-16 unit of `\U` and exactly four hexadecimal digits at `at`, or -1.
long unitAt(std::string_view text, std::size_t at) {
    if (text.size() - at < 6 || text[at] != '\\' || text[at + 1] != 'U') return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The other Foundation's XML writer puts the characters XML cannot hold
// (control characters) and those beyond the first plane into the text of
// <string> and <key> as `\U` and four hexadecimal digits, a surrogate pair
// for the latter, and its reader decodes them: so does this one, in one pass
// from the left, so that `\U005C` stands for a backslash whose next
// characters are read as they are. Any other backslash is text, as there,
// and so is a surrogate without its partner, which the other reader cannot
// read at all.
void decodeUnicodeEscapes(std::string& text) {
    std::size_t at = text.find("\\U");
    if (at == std::string::npos) return;
    std::string out(text, 0, at);
    while (at < text.size()) {
        long unit = unitAt(text, at);
        if (unit < 0) {
            out += text[at++];
            continue;
        }
        std::size_t length = 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = unitAt(text, at + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                length = 12;
            } else {
                unit = -1;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            unit = -1;
        }
        if (unit < 0) {
            out += text[at++];
            continue;
        }
        detail::appendUtf8(out, static_cast<std::uint32_t>(unit));
        at += length;
    }
    text = std::move(out);
}

class TreeReader {
public:
    bool readValue(const xmlNode* node, std::size_t depth, Value& out) {
        if (is(node, "dict")) return readDict(node, depth, out);
        if (is(node, "array")) return readArray(node, depth, out);
        if (is(node, "true") || is(node, "false")) {
            if (!checkEmpty(node)) return false;
            out = Value::boolean(is(node, "true"));
            return true;
        }
        std::string text;
        if (!textOf(node, text)) return false;
        if (is(node, "string")) {
            decodeUnicodeEscapes(text);
            out = Value(std::move(text));
            return true;
        }
        if (is(node, "integer")) {
            std::int64_t i;
            if (std::uint64_t u; !detail::parseInteger(trimmed(text), i)) {
                // A large unsigned number, as the other Foundation writes one.
                if (!detail::parseLargeUnsigned(trimmed(text), u))
                    return fail(node, "expected an integer in range in <integer>, saw '" + excerpt(text) + "'");
                out = Value::unsignedInteger(u);
                return true;
            }
            out = Value::integer(i);
            return true;
        }
        if (is(node, "real")) {
            double r;
            if (!detail::parseReal(trimmed(text), r))
                return fail(node, "expected a real number in range in <real>, saw '" + excerpt(text) + "'");
            out = Value::real(r);
            return true;
        }
        if (is(node, "date")) {
            double seconds;
            std::string why;
            if (!detail::parseDate(trimmed(text), detail::DateStyle::Xml, seconds, why))
                return fail(node, why + " in <date>, saw '" + excerpt(text) + "'");
            out = Value(Date{seconds});
            return true;
        }
        if (is(node, "data")) {
            Data data;
            if (!detail::decodeBase64(text, data.bytes)) return fail(node, "invalid base64 in <data>");
            out = Value(std::move(data));
            return true;
        }
        return fail(node, "unknown element <" + std::string(nameOf(node)) + ">");
    }

    /// The single value element inside <plist>.
    const xmlNode* soleChild(const xmlNode* parent) {
        const xmlNode* found = nullptr;
        for (const xmlNode* c = parent->children; c; c = c->next) {
            if (!checkIgnorable(c)) return nullptr;
            if (c->type != XML_ELEMENT_NODE) continue;
            if (found) {
                fail(c, "expected one value inside <plist>, saw a second <" + std::string(nameOf(c)) + ">");
                return nullptr;
            }
            found = c;
        }
        if (!found) fail(parent, "expected a value inside <plist>");
        return found;
    }

    ParseError error;

private:
    static std::string excerpt(std::string_view s) {
        return s.size() <= 40 ? std::string(s) : std::string(s.substr(0, 40)) + "...";
    }

    bool fail(const xmlNode* node, std::string message) {
        if (error.message.empty()) {
            long line = libxml().getLineNo(node);
            error.line = line > 0 ? static_cast<std::size_t>(line) : 0;
            error.column = 0;
            error.message = std::move(message);
        }
        return false;
    }

    // Comments, processing instructions and white space may stand between
    // elements; text and entity references may not.
    bool checkIgnorable(const xmlNode* c) {
        switch (c->type) {
        case XML_ELEMENT_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE: return true;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (isBlank(c->content)) return true;
            return fail(c, "unexpected text between elements");
        case XML_ENTITY_REF_NODE: return fail(c, "entity references are not supported");
        default: return fail(c, "unexpected node between elements");
        }
    }

    bool checkEmpty(const xmlNode* node) {
        for (const xmlNode* c = node->children; c; c = c->next) {
            if (!checkIgnorable(c)) return false;
            if (c->type == XML_ELEMENT_NODE)
                return fail(c, "unexpected element <" + std::string(nameOf(c)) + "> inside <" +
                                   std::string(nameOf(node)) + ">");
        }
        return true;
    }

    bool textOf(const xmlNode* node, std::string& text) {
        for (const xmlNode* c = node->children; c; c = c->next) {
            switch (c->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (c->content) text += reinterpret_cast<const char*>(c->content);
                break;
            case XML_COMMENT_NODE:
            case XML_PI_NODE: break;
            case XML_ENTITY_REF_NODE:
                // Only the predefined entities and character references are
                // expanded; declared entities are never, so that a file cannot
                // pull in other files or grow without bound.
                return fail(c, "entity references are not supported");
            case XML_ELEMENT_NODE:
                return fail(c, "unexpected element <" + std::string(nameOf(c)) + "> inside <" +
                                   std::string(nameOf(node)) + ">");
            default: return fail(c, "unexpected node inside <" + std::string(nameOf(node)) + ">");
            }
        }
        return true;
    }

    bool enter(const xmlNode* node, std::size_t depth) {
        if (depth >= kMaxNestingDepth)
            return fail(node, "nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels");
        return true;
    }

    bool readDict(const xmlNode* node, std::size_t depth, Value& out) {
        if (!enter(node, depth)) return false;
        std::vector<Dictionary::Entry> entries;
        const xmlNode* key = nullptr;
        for (const xmlNode* c = node->children; c; c = c->next) {
            if (!checkIgnorable(c)) return false;
            if (c->type != XML_ELEMENT_NODE) continue;
            if (!key) {
                if (!is(c, "key")) return fail(c, "expected <key> in <dict>, saw <" + std::string(nameOf(c)) + ">");
                key = c;
                continue;
            }
            if (is(c, "key")) return fail(c, "expected a value after <key>, saw <key>");
            std::string name;
            if (!textOf(key, name)) return false;
            decodeUnicodeEscapes(name);
            Value value;
            if (!readValue(c, depth + 1, value)) return false;
            entries.emplace_back(std::move(name), std::move(value));
            key = nullptr;
        }
        if (key) return fail(key, "expected a value after <key>, saw </dict>");
        out = Value(Dictionary::fromEntries(std::move(entries)));
        return true;
    }

    bool readArray(const xmlNode* node, std::size_t depth, Value& out) {
        if (!enter(node, depth)) return false;
        Array elements;
        for (const xmlNode* c = node->children; c; c = c->next) {
            if (!checkIgnorable(c)) return false;
            if (c->type != XML_ELEMENT_NODE) continue;
            Value value;
            if (!readValue(c, depth + 1, value)) return false;
            elements.push_back(std::move(value));
        }
        elements.shrink_to_fit();
        out = Value(std::move(elements));
        return true;
    }
};

}  // namespace

Result<Value> parseXml(std::string_view bytes) {
    Result<Value> result;
    const LibXml& api = libxml();
    if (!api.failure.empty()) {
        result.error.message = "cannot read XML: " + api.failure;
        return result;
    }
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        result.error.message = "the XML document is too large";
        return result;
    }
    QuietGenericErrors quiet(api);
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(api.newParserCtxt());
    if (!ctxt) {
        result.error.message = "out of memory";
        return result;
    }
    // Hostile input: no network, no external DTD or entities loaded (no
    // XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR or XML_PARSE_DTDVALID) and no
    // entity substitution (no XML_PARSE_NOENT); libxml2's own size and depth
    // limits stay on (no XML_PARSE_HUGE). A DOCTYPE naming Apple's DTD by URL
    // is read and ignored.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA |
                        XML_PARSE_BIG_LINES;
    std::unique_ptr<xmlDoc, DocFree> doc(
        api.ctxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
    if (!doc || !ctxt->wellFormed) {
        const xmlError* e = api.ctxtGetLastError(ctxt.get());
        std::string message = e && e->message ? e->message : "not well-formed XML";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        result.error.message = "XML: " + message;
        if (e && e->line > 0) {
            result.error.line = static_cast<std::size_t>(e->line);
            result.error.column = e->int2 > 0 ? static_cast<std::size_t>(e->int2) : 0;
        }
        return result;
    }
    const xmlNode* root = api.docGetRootElement(doc.get());
    TreeReader reader;
    if (!root) {
        result.error.message = "expected a <plist> element";
        return result;
    }
    const xmlNode* top = is(root, "plist") ? reader.soleChild(root) : root;
    Value value;
    if (!top || !reader.readValue(top, 0, value)) {
        result.error = reader.error;
        return result;
    }
    result.value = std::move(value);
    return result;
}

}  // namespace ns::plist
