/*
 * Splits a dotted key path into components and applies it to a tree of values. parse builds the
 * path, and walk follows components from the root through dictionaries and arrays. find goes the
 * whole way, while parent stops one component short so that put and remove can work on the
 * container. Replacing and inserting share put, which differs only in its test for a taken key and
 * its bound for an index. Each component is held twice, unescaped for lookup and as written for
 * messages, and the two lists must stay in step.
 */
#include "platform/tools/pltool/key_path.h"

#include <charconv>
#include <functional>

namespace pltool {

namespace {

// The index a component names, when it is one: decimal digits only, so that
// "+1", " 1" and "1e2" are keys, never indexes.
bool indexOf(const std::string& component, std::size_t& index) {
    // Eighteen digits reach at most 999999999999999999, which fits in 64 bits, so the conversion
    // below needs no overflow check there. An empty component, as in "a..b", is no index but can
    // still be a dictionary's key. Leading zeros are accepted: "007" is index 7.
    if (component.empty() || component.size() > 18) return false;
    for (char c : component)
        if (c < '0' || c > '9') return false;
    std::from_chars(component.data(), component.data() + component.size(), index);
    return true;
}

std::string where(const std::string& prefix) { return prefix.empty() ? "at the top" : "at " + prefix; }

}  // namespace

ns::Result<KeyPath> KeyPath::parse(const std::string& text) {
    if (text.empty()) return ns::failure("an empty key path");
    KeyPath path;
    path.m_text = text;
    std::string component, written;
    // The text a\.b.c gives the components "a.b" and "c", with a\.b and c as their written forms.
    // Adjacent, leading or trailing dots give empty components rather than an error.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 >= text.size() || (text[i + 1] != '.' && text[i + 1] != '\\'))
                return ns::failure("the key path " + text + " has a backslash before " +
                                   (i + 1 < text.size() ? std::string("'") + text[i + 1] + "'" : "its end") +
                                   "; \\. stands for a dot in a key, \\\\ for a backslash");
            component += text[++i];
            // The index has moved past the escaped character, so i - 1 is its backslash and both
            // characters are kept.
            written += text.substr(i - 1, 2);
        } else if (c == '.') {
            path.m_components.push_back(std::move(component));
            path.m_written.push_back(std::move(written));
            // A moved-from string has an unspecified content, so both are cleared before the next
            // component is gathered.
            component.clear();
            written.clear();
        } else {
            component += c;
            written += c;
        }
    }
    // The last component has no dot after it and is added here. A parsed path therefore has at
    // least one component, which parent and put rely on when they subtract one or take the last.
    path.m_components.push_back(std::move(component));
    path.m_written.push_back(std::move(written));
    return path;
}

std::string KeyPath::prefix(std::size_t count) const {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += '.';
        text += m_written[i];
    }
    return text;
}

namespace {

// One walk for reading and for changing: through a non-const value the
// dictionaries met are made the tree's own before anything is changed in
// them, as the values' copy-on-write needs.
template <class V>
ns::Result<V*> walk(V& root, const std::vector<std::string>& components, std::size_t count,
                    const std::function<std::string(std::size_t)>& prefix) {
    V* at = &root;
    // For servers.0.port and a count of 2 this ends at the first element of servers. When a step
    // fails, prefix(i) names the container reached so far, not the missing component; it is called
    // for messages alone, so a walk that succeeds builds no text.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& component = components[i];
        if (auto* dictionary = at->dictionary()) {
            at = dictionary->find(component);
            if (!at) return ns::failure("no key \"" + component + "\" in the dictionary " + where(prefix(i)));
        } else if (auto* array = at->array()) {
            std::size_t index;
            if (!indexOf(component, index))
                return ns::failure("\"" + component + "\" is no index of the array " + where(prefix(i)));
            if (index >= array->size())
                return ns::failure("no element " + component + " in the array " + where(prefix(i)) + " of " +
                                   std::to_string(array->size()));
            at = &(*array)[index];
        } else {
            return ns::failure("the " + std::string(ns::kindName(at->kind())) + " " + where(prefix(i)) +
                               " holds no \"" + component + "\"");
        }
    }
    return at;
}

}  // namespace

ns::Result<const ns::Value*> KeyPath::find(const ns::Value& root) const {
    return walk(root, m_components, m_components.size(), [this](std::size_t n) { return prefix(n); });
}

ns::Result<ns::Value*> KeyPath::parent(ns::Value& root) const {
    return walk(root, m_components, m_components.size() - 1, [this](std::size_t n) { return prefix(n); });
}

ns::Result<void> KeyPath::put(ns::Value& root, ns::Value value, Change change) const {
    auto container = parent(root);
    if (!container) return container.error;
    const std::string& last = m_components.back();
    const std::string at = where(prefix(m_components.size() - 1));
    if (ns::Dictionary* dictionary = (*container)->dictionary()) {
        if (change == Change::Insert && dictionary->contains(last))
            return ns::failure("the dictionary " + at + " holds \"" + last + "\" already; replace changes it");
        dictionary->setObject(std::move(value), last);
        return {};
    }
    if (ns::Array* array = (*container)->array()) {
        std::size_t index;
        if (!indexOf(last, index)) return ns::failure("\"" + last + "\" is no index of the array " + at);
        // An array of 3 takes indexes 0 to 3 for an insert, where 3 appends, and 0 to 2 for a
        // replace. For an empty array the limit is 0 either way, so the next test has to refuse a
        // replace at index 0 separately.
        const std::size_t limit = change == Change::Insert ? array->size() : array->size() - (array->empty() ? 0 : 1);
        if (index > limit || (change == Change::Replace && array->empty()))
            return ns::failure("no element " + last + " in the array " + at + " of " + std::to_string(array->size()) +
                               (change == Change::Insert ? "" : "; insert adds one"));
        if (change == Change::Insert)
            array->insert(array->begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
        else
            (*array)[index] = std::move(value);
        return {};
    }
    return ns::failure("the " + std::string(ns::kindName((*container)->kind())) + " " + at + " holds no \"" + last +
                       "\"");
}

ns::Result<void> KeyPath::replace(ns::Value& root, ns::Value value) const {
    return put(root, std::move(value), Change::Replace);
}

ns::Result<void> KeyPath::insert(ns::Value& root, ns::Value value) const {
    return put(root, std::move(value), Change::Insert);
}

ns::Result<void> KeyPath::remove(ns::Value& root) const {
    // The read-only walk comes first, so a path that does not fit is refused before any shared
    // dictionary is copied. It also proves that the last component exists, which the unchecked
    // steps below depend on.
    auto found = find(root);
    if (!found) return found.error;
    ns::Value* container = *parent(root).value;  // found, so its container is there
    const std::string& last = m_components.back();
    if (ns::Dictionary* dictionary = container->dictionary()) {
        dictionary->removeObjectForKey(last);
    } else {
        std::size_t index = 0;
        // The result can be ignored: find has already accepted this component as an index within
        // the array.
        indexOf(last, index);
        container->array()->erase(container->array()->begin() + static_cast<std::ptrdiff_t>(index));
    }
    return {};
}

}  // namespace pltool
