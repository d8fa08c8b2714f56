#include "host/jdbc/adaptor_texts.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/bundle.h"

namespace jdbc {

namespace {

// The adaptor is part of the host: its bundle of texts sits beside the
// plug-ins, in ../lib/signbox from the program (the build tree and an
// installed prefix alike).
const ns::Bundle* textsBundle() {
    static const ns::Bundle* bundle = [] {
        std::error_code ec;
        std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return static_cast<ns::Bundle*>(nullptr);
        return ns::Bundle::bundleWithPath(
            (program.parent_path().parent_path() / "lib" / "signbox" / "JDBCAdaptor.bundle").string());
    }();
    return bundle;
}

}  // namespace

std::string adaptorText(std::string_view english) {
    const ns::Bundle* bundle = textsBundle();
    if (!bundle) return std::string(english);
    return bundle->localizedStringForKey(english, "", "Localized");
}

}  // namespace jdbc
