#include "host/plugins.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/bundle.h"
#include "platform/runtime/class.h"

namespace host {

bool loadModuleBundle(const std::string& path, const std::string& what, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
        error = "no " + what + " at " + path;
        return false;
    }
    ns::Bundle* bundle = ns::Bundle::bundleWithPath(path);
    std::string reason;
    if (!bundle || !bundle->load(&reason)) {
        error = "cannot load the " + what + " " + path + (reason.empty() ? std::string() : ": " + reason);
        return false;
    }
    return true;
}

namespace {

bool loadBundle(const std::string& path, const char* className, std::string& error) {
    if (!loadModuleBundle(path, "module", error)) return false;
    if (!ns::ClassRegistry::classNamed(className)) {
        error = "the module " + path + " registered no class " + className;
        return false;
    }
    return true;
}

}  // namespace

std::string defaultPluginDirectory() {
    std::error_code ec;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "lib/signbox";
    return (executable.parent_path().parent_path() / "lib" / "signbox").string();
}

bool loadPlugins(const std::string& directory, std::string& error) {
    const std::filesystem::path root(directory);
    if (!loadBundle((root / "Hostmend.bundle").string(), "JDBCJVMFix", error)) return false;
    // Using the class runs its one-time hook now, while no JVM exists yet:
    // the JVM reads the process's default time zone when it is created.
    ns::ClassRegistry::classNamed("JDBCJVMFix")->ensureInitialized();
    return loadBundle((root / "Signbox.bundle").string(), "JDBCSignbox", error);
}

}  // namespace host
