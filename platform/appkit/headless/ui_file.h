// Reading Qt Designer interface files (.ui) into a plain tree of widgets, as
// far as the headless toolkit needs them: classes, names, the simple
// properties and the items of combo boxes. Layouts are looked through.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ns::toolkit::headless {

struct UiWidget {
    std::string className;  // "QLineEdit"
    std::string name;       // "usernameField"
    int line = 0;           // where the widget starts in the file
    /// Properties with a simple value (string, bool, enum, number, cstring),
    /// the dynamic ones included, as their text.
    std::map<std::string, std::string> properties;
    /// The properties whose text is shown to the user and so is translated:
    /// the string ones not marked `notr`.
    std::set<std::string> translatable;
    /// A combo box's item titles, in file order.
    std::vector<std::string> items;
    /// Whether each item's title is translated.
    std::vector<bool> translatableItems;
    /// Widgets inside this one, also those placed through layouts.
    std::vector<UiWidget> children;

    /// The property's text, or none when the file does not set it.
    std::optional<std::string> property(const std::string& key) const;
};

struct UiFile {
    std::optional<UiWidget> root;  // the top-level widget; none on error
    std::string error;             // "<origin>: line 3: ..." when the file cannot be read
};

/// Reads the interface file at `path`.
UiFile readUiFile(const std::string& path);
/// Reads interface text; `origin` names it in messages.
UiFile readUiText(std::string_view text, const std::string& origin);

}  // namespace ns::toolkit::headless
