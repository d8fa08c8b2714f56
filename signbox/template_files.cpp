// Template files: the whole template set exported to, and imported from, a
// property-list file the user names.
#include <string>
#include <vector>

#include "platform/appkit/alert.h"
#include "platform/appkit/panels.h"
#include "platform/foundation/log.h"
#include "platform/plist/plist.h"
#include "signbox/jdbc_signbox.h"

namespace signbox {

namespace {

constexpr std::string_view kFileType = "plist";
// The file alerts are the same in every language.
constexpr std::string_view kErrorTitle = "ERROR";

}  // namespace

void JDBCSignbox::exportTemplates(const ns::View&) {
    ns::SavePanel& panel = ns::SavePanel::savePanel();
    panel.setRequiredFileType(std::string(kFileType));
    if (panel.runModalForDirectory(std::nullopt, std::string("JDBCTemplates")) != ns::NSOKButton) return;

    const std::string path = panel.filename();
    // Atomic, so a failed write leaves a file already at the path as it was;
    // the writer creates the file readable by its owner only, since the
    // templates hold passwords.
    ns::Result<void> written = ns::plist::writeToFile(ns::Value(templateSet()), path, ns::plist::Atomicity::Atomic);
    if (!written) {
        // The alert's words are fixed; the log says why, naming a link the
        // write would not follow or a file it would not replace.
        ns::NSLog("Cannot export the templates: %@", written.error.message);
        ns::NSRunAlertPanel(std::string(kErrorTitle), "Error writing file %@", std::nullopt, std::nullopt,
                            std::nullopt, path);
    }
}

void JDBCSignbox::importTemplates(const ns::View&) {
    ns::OpenPanel& panel = ns::OpenPanel::openPanel();
    panel.setCanChooseDirectories(false);
    panel.setAllowsMultipleSelection(false);
    if (panel.runModalForDirectory(std::nullopt, std::string("JDBCTemplates.plist"),
                                   std::vector<std::string>{std::string(kFileType)}) != ns::NSOKButton)
        return;
    if (panel.filenames().empty()) return;

    const std::string path = panel.filenames().front();
    // The file is read whole before anything changes, so a failure leaves the
    // set, the panel and the defaults as they were.
    ns::Result<ns::Dictionary> read = ns::plist::dictionaryWithContentsOfFile(path);
    if (!read) {
        ns::NSRunAlertPanel(std::string(kErrorTitle), "Error reading file %@", std::nullopt, std::nullopt,
                            std::nullopt, path);
        return;
    }
    loginTemplatesDict = std::move(read.value);
    loadPopupList();
    unselectTemplate();
    // The file's set replaces the stored one whole, as it replaced the one
    // in memory: templates another panel saved meanwhile are not merged in.
    saveTemplates(TemplateSave::WholeSet);
}

}  // namespace signbox
