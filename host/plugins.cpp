/*
 * Loads module bundles from disk and turns each failure into a Result whose message names the
 * path. loadPlugins builds the two bundle paths and passes each through loadBundle, which loads it
 * and then looks up the class it must have registered. The first failure ends the sequence, so the
 * second bundle is loaded only after the first one's class has been initialized.
 */
#include "host/plugins.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/bundle.h"
#include "platform/runtime/class.h"

namespace host {

ns::Result<void> loadModuleBundle(const std::string& path, const std::string& what) {
    std::error_code ec;
    // With the error code argument, a missing or unreadable path counts as no directory instead of
    // throwing.
    if (!std::filesystem::is_directory(path, ec)) return ns::failure("no " + what + " at " + path);
    ns::Bundle* bundle = ns::Bundle::bundleWithPath(path);
    if (!bundle) return ns::failure("cannot load the " + what + " " + path);
    if (auto loaded = bundle->load(); !loaded) {
        const std::string& reason = loaded.error.message;
        return ns::failure("cannot load the " + what + " " + path + (reason.empty() ? std::string() : ": " + reason));
    }
    return {};
}

namespace {

ns::Result<void> loadBundle(const std::string& path, const char* className) {
    if (auto loaded = loadModuleBundle(path, "module"); !loaded) return loaded;
    // A successful load does not prove that the expected class exists, so the registry is asked by
    // name.
    if (!ns::ClassRegistry::classNamed(className))
        return ns::failure("the module " + path + " registered no class " + className);
    return {};
}

}  // namespace

std::string defaultPluginDirectory() {
    std::error_code ec;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "lib/signbox";
    // Two parents up drops the file name and its directory: /opt/x/bin/host gives
    // /opt/x/lib/signbox.
    return (executable.parent_path().parent_path() / "lib" / "signbox").string();
}

ns::Result<void> loadPlugins(const std::string& directory) {
    const std::filesystem::path root(directory);
    if (auto loaded = loadBundle((root / "Hostmend.bundle").string(), "JDBCJVMFix"); !loaded) return loaded;
    // Using the class runs its one-time hook now, while no JVM exists yet:
    // the JVM reads the process's default time zone when it is created.
    ns::ClassRegistry::classNamed("JDBCJVMFix")->ensureInitialized();
    return loadBundle((root / "Signbox.bundle").string(), "JDBCSignbox");
}

}  // namespace host
