#include "platform/appkit/headless/ui_file.h"

#include <cerrno>
#include <cstring>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace ns::toolkit::headless {

std::optional<std::string> UiWidget::property(const std::string& key) const {
    auto it = properties.find(key);
    if (it == properties.end()) return std::nullopt;
    return it->second;
}

namespace {

// Recursion below follows the element nesting of the document, which libxml2
// already bounds (256 levels unless XML_PARSE_HUGE is given, and it is not),
// so a hostile file cannot overflow the call stack here.

std::string_view nameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

bool isElement(const xmlNode* node, std::string_view name) {
    return node->type == XML_ELEMENT_NODE && nameOf(node) == name;
}

std::string attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string s(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return s;
}

std::string content(const xmlNode* node) {
    xmlChar* text = xmlNodeGetContent(node);
    if (!text) return {};
    std::string s(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return s;
}

const xmlNode* firstElementChild(const xmlNode* node) {
    for (const xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

// The value of <property name="..."><string>text</string></property>, and of
// the bool, enum, number and cstring forms alike. Compound values (rect,
// font, size policy) are of no use here and are left out.
std::optional<std::string> simplePropertyValue(const xmlNode* property) {
    const xmlNode* value = firstElementChild(property);
    if (!value) return std::nullopt;
    std::string_view kind = nameOf(value);
    if (kind == "string" || kind == "bool" || kind == "enum" || kind == "number" || kind == "cstring" ||
        kind == "set")
        return content(value);
    return std::nullopt;
}

// Whether a property's value is a text that Qt's loader translates: a
// <string> without notr="true".
bool isTranslatable(const xmlNode* property) {
    const xmlNode* value = firstElementChild(property);
    return value && nameOf(value) == "string" && attribute(value, "notr") != "true";
}

UiWidget readWidget(const xmlNode* node);

void readLayout(const xmlNode* layout, std::vector<UiWidget>& out) {
    for (const xmlNode* item = layout->children; item; item = item->next) {
        if (!isElement(item, "item")) continue;
        for (const xmlNode* c = item->children; c; c = c->next) {
            if (isElement(c, "widget"))
                out.push_back(readWidget(c));
            else if (isElement(c, "layout"))
                readLayout(c, out);
        }
    }
}

UiWidget readWidget(const xmlNode* node) {
    UiWidget w;
    w.className = attribute(node, "class");
    w.name = attribute(node, "name");
    w.line = static_cast<int>(xmlGetLineNo(node));
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (isElement(c, "property")) {
            if (auto value = simplePropertyValue(c)) {
                std::string name = attribute(c, "name");
                w.properties[name] = *value;
                if (isTranslatable(c)) w.translatable.insert(name);
            }
        } else if (isElement(c, "item")) {
            // A combo box's items: <item><property name="text"><string>..</string></property></item>.
            std::string title;
            bool translatable = false;
            for (const xmlNode* p = c->children; p; p = p->next)
                if (isElement(p, "property") && attribute(p, "name") == "text") {
                    title = simplePropertyValue(p).value_or(std::string());
                    translatable = isTranslatable(p);
                }
            w.items.push_back(title);
            w.translatableItems.push_back(translatable);
        } else if (isElement(c, "widget")) {
            w.children.push_back(readWidget(c));
        } else if (isElement(c, "layout")) {
            readLayout(c, w.children);
        }
    }
    return w;
}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct CtxtFree {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

struct FirstError {
    bool seen = false;
    int line = 0;
    std::string message;
};

// libxml2 keeps only the last error, which for a broken file is often a
// consequence ("premature end of data") of the first, more telling one.
void noteFirstError(void* userData, xmlErrorPtr error) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto* first = ctxt ? static_cast<FirstError*>(ctxt->_private) : nullptr;
    if (!first || first->seen || !error || error->level < XML_ERR_ERROR) return;
    first->seen = true;
    first->line = error->line;
    first->message = error->message ? error->message : "";
}

void dropMessage(void*, const char*, ...) {}

// Some faults (bytes that do not convert from the declared encoding) go to
// libxml2's generic handler whatever the parse options say, and it prints
// them with the bytes at the fault; the first error above reports them.
// The calling thread's handler is put back afterwards.
class QuietGenericErrors {
public:
    QuietGenericErrors() : m_saved(xmlGenericError), m_savedContext(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, dropMessage);
    }
    ~QuietGenericErrors() { xmlSetGenericErrorFunc(m_savedContext, m_saved); }
    QuietGenericErrors(const QuietGenericErrors&) = delete;
    QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

private:
    xmlGenericErrorFunc m_saved;
    void* m_savedContext;
};

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

UiFile readUiText(std::string_view text, const std::string& origin) {
    UiFile result;
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        result.error = origin + ": the file is too large to be an interface file";
        return result;
    }
    QuietGenericErrors quiet;
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        result.error = origin + ": out of memory";
        return result;
    }
    FirstError first;
    ctxt->_private = &first;
    ctxt->sax->serror = noteFirstError;
    // No network, no entity substitution and no DTD loading: the file is
    // read as the plain markup it is, whatever it declares.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()),
                                                           origin.c_str(), nullptr, options));
    if (!doc || !ctxt->wellFormed) {
        std::ostringstream msg;
        msg << origin;
        if (first.line > 0) msg << ": line " << first.line;
        msg << ": " << (first.seen ? trimmed(first.message) : std::string("not well-formed XML"));
        result.error = msg.str();
        return result;
    }
    if (doc->intSubset) {
        // Interface files never declare a document type; one that does could
        // only be after entity tricks.
        result.error = origin + ": a document type declaration is not allowed in an interface file";
        return result;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || !isElement(root, "ui")) {
        result.error = origin + ": expected <ui> as the root element, saw <" +
                       (root ? std::string(nameOf(root)) : std::string()) + ">";
        return result;
    }
    for (const xmlNode* c = root->children; c; c = c->next) {
        if (isElement(c, "widget")) {
            result.root = readWidget(c);
            return result;
        }
    }
    result.error = origin + ": the file describes no widget";
    return result;
}

UiFile readUiFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        UiFile result;
        result.error = "cannot read " + path + ": it is a directory";
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        UiFile result;
        result.error = "cannot read " + path + ": " + std::strerror(errno);
        return result;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        UiFile result;
        result.error = "cannot read " + path + ": " + std::strerror(errno);
        return result;
    }
    return readUiText(text.str(), path);
}

}  // namespace ns::toolkit::headless
