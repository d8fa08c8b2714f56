// Mnemonic marks in the texts of an interface file: "&User name:" shows as
// "User name:" with the U underlined, and Alt+U reaches the field the label
// names. The program and scripts read the text as it shows.
#pragma once

#include <string>
#include <string_view>

namespace ns::toolkit {

/// `text` as the user reads it: each "&" that marks the next character is
/// dropped, and "&&" stands for one "&". A "&" at the end stays.
inline std::string withoutMnemonicMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

}  // namespace ns::toolkit
