#include "platform/appkit/panels.h"

#include <filesystem>

#include "platform/appkit/toolkit/backend.h"

namespace ns {

namespace {

// "x.plist" has the type "plist"; "x.txt" and "plist" do not: the type is
// what follows the last dot of the file's own name.
bool hasExtension(const std::string& path, const std::string& type) {
    std::filesystem::path p(path);
    std::string ext = p.extension().string();
    return !ext.empty() && ext.substr(1) == type;
}

}  // namespace

SavePanel& SavePanel::savePanel() {
    static SavePanel panel;
    return panel;
}

int SavePanel::runModalForDirectory(std::optional<std::string> directory, std::optional<std::string> file) {
    toolkit::FilePanelRequest request;
    request.type = toolkit::FilePanelRequest::Type::Save;
    request.directory = std::move(directory);
    request.file = std::move(file);
    request.requiredFileType = m_requiredFileType;
    toolkit::transcript().panels.push_back(request);

    toolkit::FilePanelResponse response = toolkit::backend().runFilePanel(request);
    // A path from an earlier run must not be mistaken for this run's choice.
    m_filename.clear();
    if (response.result != NSOKButton) return response.result;
    // An OK without a name is no choice.
    if (response.paths.empty() || response.paths.front().empty()) return NSCancelButton;
    m_filename = response.paths.front();
    if (!m_requiredFileType.empty() && !hasExtension(m_filename, m_requiredFileType))
        m_filename += "." + m_requiredFileType;
    return NSOKButton;
}

OpenPanel& OpenPanel::openPanel() {
    static OpenPanel panel;
    return panel;
}

int OpenPanel::runModalForDirectory(std::optional<std::string> directory, std::optional<std::string> file,
                                    std::vector<std::string> types) {
    toolkit::FilePanelRequest request;
    request.type = toolkit::FilePanelRequest::Type::Open;
    request.directory = std::move(directory);
    request.file = std::move(file);
    request.types = std::move(types);
    request.allowsMultipleSelection = m_allowsMultipleSelection;
    request.canChooseDirectories = m_canChooseDirectories;
    request.canChooseFiles = m_canChooseFiles;
    toolkit::transcript().panels.push_back(request);

    toolkit::FilePanelResponse response = toolkit::backend().runFilePanel(request);
    m_filenames.clear();
    if (response.result != NSOKButton) return response.result;
    // An OK without a choice is no choice.
    if (response.paths.empty()) return NSCancelButton;
    m_filenames = std::move(response.paths);
    return NSOKButton;
}

}  // namespace ns
