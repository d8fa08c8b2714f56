// Key paths into a property list: "templates.Oracle.username",
// "servers.0.port". A component is a dictionary's key, or the index of an
// array's element; "\." is a dot inside a key and "\\" a backslash.
#pragma once

#include <string>
#include <vector>

#include "platform/result/result.h"
#include "platform/values/value.h"

namespace pltool {

class KeyPath {
public:
    /// The path written as `text`; an error for an empty path and for a
    /// backslash before anything but a dot or a backslash.
    static ns::Result<KeyPath> parse(const std::string& text);

    const std::vector<std::string>& components() const { return m_components; }
    const std::string& text() const { return m_text; }

    /// The value at the path. An error naming the component that is missing.
    ns::Result<const ns::Value*> find(const ns::Value& root) const;
    /// Sets the value at the path, whether or not it held one; an array's
    /// element must exist. The containers on the way must.
    ns::Result<void> replace(ns::Value& root, ns::Value value) const;
    /// Adds the value at the path: a key the dictionary does not hold yet,
    /// or an element inserted before the index (the count appends).
    ns::Result<void> insert(ns::Value& root, ns::Value value) const;
    /// Removes the key or the element at the path, which must exist.
    ns::Result<void> remove(ns::Value& root) const;

private:
    enum class Change { Replace, Insert };
    // The container that holds the last component.
    ns::Result<ns::Value*> parent(ns::Value& root) const;
    ns::Result<void> put(ns::Value& root, ns::Value value, Change change) const;
    // The path's first `count` components, as written, for messages.
    std::string prefix(std::size_t count) const;

    std::vector<std::string> m_components;
    std::vector<std::string> m_written;
    std::string m_text;
};

}  // namespace pltool
