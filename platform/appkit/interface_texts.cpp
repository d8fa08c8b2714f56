#include "platform/appkit/interface_texts.h"

#include <filesystem>

#include "platform/foundation/bundle.h"

namespace ns {

InterfaceTexts::InterfaceTexts(const std::string& uiPath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path file = fs::absolute(fs::path(uiPath), ec);
    if (ec) return;
    for (fs::path dir = file.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
        if (dir.filename() != "Resources") continue;
        m_bundle = Bundle::bundleWithPath(dir.parent_path().string());
        m_table = file.stem().string();
        return;
    }
}

std::optional<std::string> InterfaceTexts::translated(std::string_view text) const {
    if (!m_bundle || text.empty()) return std::nullopt;
    std::string found = m_bundle->localizedStringForKey(text, "", m_table);
    // The key itself comes back when no table has it.
    if (found == text) return std::nullopt;
    return found;
}

}  // namespace ns
