/*
 * Decides whether an open panel offers a path by checking existence, then directory or file, then
 * the extension, and returning the first reason to refuse.
 */
#include "platform/appkit/toolkit/open_panel_choice.h"

#include <strings.h>

#include <filesystem>

namespace ns::toolkit {

bool listsFiles(const FilePanelRequest& request) { return request.canChooseFiles || !request.canChooseDirectories; }

OpenChoice openChoiceOf(const FilePanelRequest& request, const std::string& path) {
    std::error_code ec;
    // The error_code form does not throw, so a missing path becomes an ordinary answer.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return OpenChoice::NothingThere;
    if (std::filesystem::is_directory(status))
        return request.canChooseDirectories ? OpenChoice::Offered : OpenChoice::DirectoryNotChosen;
    if (!listsFiles(request)) return OpenChoice::FileNotChosen;
    if (request.types.empty()) return OpenChoice::Offered;
    const std::string name = std::filesystem::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    // For ".plist" the dot is at 0 and the type is "plist"; path::extension() would give nothing
    // there.
    const std::string type = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (const std::string& t : request.types)
        if (!type.empty() && ::strcasecmp(t.c_str(), type.c_str()) == 0) return OpenChoice::Offered;
    return OpenChoice::TypeNotOffered;
}

}  // namespace ns::toolkit
