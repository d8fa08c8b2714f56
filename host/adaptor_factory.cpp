#include "host/adaptor_factory.h"

#include "host/jdbc/adaptor_texts.h"
#include "host/jdbc/class_data_archive.h"
#include "host/jdbc/default_connection.h"
#include "host/jdbc/java_vm.h"
#include "host/jdbc/jdbc_adaptor.h"
#include "host/plugins.h"

namespace host {

std::unique_ptr<dq::Adaptor> makeJDBCAdaptor(ns::toolkit::Backend& toolkit) {
    // The archiver is a helper of the installed layout, not a program beside the host.
    jdbc::setArchiverProgram(helperProgram("signbox-class-archiver"));
    // Its texts sit beside the plug-ins, in the layout's module folder.
    jdbc::setAdaptorTextsBundle(defaultPluginDirectory() + "/JDBCAdaptor.bundle");
    jdbc::JDBCAdaptor::Settings settings;
    settings.progress = [&toolkit](const std::string& notice) {
        // The notice takes the user's input while it shows: Cancel, or Esc.
        if (toolkit.showProgress(notice) == ns::toolkit::ProgressReply::Cancel) return false;
        if (!notice.empty()) toolkit.processEvents();
        return true;
    };
    return std::make_unique<jdbc::JDBCAdaptor>(std::move(settings));
}

int endProcess(int status) { return jdbc::endProcessLeavingJavaVM(status); }

ns::Dictionary defaultConnectionDictionary() { return jdbc::defaultConnectionDictionary(); }

}  // namespace host
