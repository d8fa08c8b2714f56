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

// The folder of the running program, from the kernel's link: argv[0] may be
// a bare name found on PATH, or a link elsewhere. Empty when unreadable.
std::filesystem::path programFolder() {
    std::error_code ec;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : executable.parent_path();
}

// `relative` (a folder of the configured layout) from the program's folder,
// without its "..": the path is shown in messages.
std::string besideProgram(const char* relative) {
    const std::filesystem::path folder = programFolder();
    if (folder.empty()) return relative;
    return (folder / relative).lexically_normal().string();
}

}  // namespace

std::string defaultPluginDirectory() { return besideProgram(SIGNBOX_MODULES_FROM_PROGRAMS); }

std::string helperProgram(const std::string& name) {
    return (std::filesystem::path(besideProgram(SIGNBOX_HELPERS_FROM_PROGRAMS)) / name).string();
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
