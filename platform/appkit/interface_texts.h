// The texts of an interface file in the user's language: the strings table
// of the file's own name in its bundle ("JDBCSignbox.ui" reads
// "JDBCSignbox.strings"), keyed by the texts the file holds. Both toolkits
// take an interface file's texts from here, so the same file shows the same
// words on either.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ns {

class Bundle;

class InterfaceTexts {
public:
    /// The table for the interface file at `uiPath`: `<X.bundle>/Resources/
    /// <name>.ui`, or a language folder's copy of it. A file outside a
    /// bundle has no table and keeps its texts.
    explicit InterfaceTexts(const std::string& uiPath);

    /// The text that stands for `text` in the user's languages; none when no
    /// table has it (the file's text is shown as it stands).
    std::optional<std::string> translated(std::string_view text) const;
    /// `text` in the user's language, or as it stands.
    std::string operator()(const std::string& text) const { return translated(text).value_or(text); }

private:
    const Bundle* m_bundle = nullptr;
    std::string m_table;
};

}  // namespace ns
