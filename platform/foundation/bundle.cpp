#include "platform/foundation/bundle.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/plist/plist.h"
#include "platform/runtime/class.h"

namespace ns {

namespace fs = std::filesystem;

namespace {

struct Bundles {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Bundle>, std::less<>> byPath;
    std::vector<Bundle*> loaded;  // in load order
};

Bundles& bundles() {
    // Never destroyed: classes of loaded modules point at their bundles until
    // the process ends.
    static Bundles* b = new Bundles;
    return *b;
}

// One bundle loads at a time, so that a module's registrations are attributed
// while no other load is half done and the loaded flags stay consistent.
std::recursive_mutex& loadingLock() {
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directory's canonical path, so that "a/./X.bundle/" and a symbolic link
// to it find the same bundle object.
std::string canonicalDirectory(const std::string& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(fs::path(path), ec);
    return ec ? std::string() : canonical.string();
}

std::string executableOfProcess() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

// A file name that stays inside the bundle directory.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

Bundle::Bundle(std::string path) : m_path(std::move(path)) {}

Bundle* Bundle::bundleWithPath(const std::string& path) {
    if (path.empty() || !isDirectory(path)) return nullptr;
    std::string canonical = canonicalDirectory(path);
    if (canonical.empty()) return nullptr;
    Bundles& b = bundles();
    std::lock_guard lock(b.mutex);
    auto it = b.byPath.find(canonical);
    if (it != b.byPath.end()) return it->second.get();
    auto bundle = std::unique_ptr<Bundle>(new Bundle(canonical));
    Bundle* result = bundle.get();
    b.byPath.emplace(canonical, std::move(bundle));
    return result;
}

Bundle* Bundle::bundleForClass(const Class& cls) {
    if (cls.bundlePath().empty()) return mainBundle();
    Bundle* bundle = bundleWithPath(cls.bundlePath());
    return bundle ? bundle : mainBundle();
}

Bundle* Bundle::mainBundle() {
    static Bundle* main = [] {
        std::string exe = executableOfProcess();
        std::string dir = exe.empty() ? std::string(".") : fs::path(exe).parent_path().string();
        Bundle* bundle = bundleWithPath(dir);
        return bundle ? bundle : bundleWithPath("/");
    }();
    return main;
}

std::string Bundle::resourcePath() const { return m_path + "/Resources"; }

std::string Bundle::executablePath() const {
    std::string info = resourcePath() + "/Info.plist";
    if (isRegularFile(info)) {
        if (auto dictionary = plist::dictionaryWithContentsOfFile(info)) {
            if (const std::string* name = dictionary->stringForKey("NSExecutable"))
                return isPlainFileName(*name) ? m_path + "/" + *name : std::string();
        }
    }
    fs::path dir(m_path);
    return m_path + "/" + dir.stem().string();
}

bool Bundle::isLoaded() const {
    std::lock_guard lock(loadingLock());
    return m_loaded;
}

Result<void> Bundle::load() {
    std::lock_guard lock(loadingLock());
    if (m_loaded) return {};
    auto fail = [&](const std::string& why) { return failure("Cannot load bundle " + m_path + ": " + why); };
    std::string executable = executablePath();
    if (executable.empty()) return fail("NSExecutable in Resources/Info.plist must name a file in the bundle");
    if (!isRegularFile(executable)) return fail("no executable " + executable);

    // Clear a stale message so that the one read below belongs to this call.
    dlerror();
    void* handle = nullptr;
    {
        ClassRegistry::LoadingScope scope(m_path, executable);
        // RTLD_NOW: a module with an unresolved symbol fails here, before any
        // of its constructors run, rather than crashing at its first call.
        handle = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) {
        const char* why = dlerror();
        return fail(why ? why : "the shared object could not be opened");
    }
    // The handle is never closed: registered classes keep pointers into the
    // module's code for the life of the process.
    m_handle = handle;
    m_loaded = true;
    Bundles& b = bundles();
    std::lock_guard listLock(b.mutex);
    b.loaded.push_back(this);
    return {};
}

std::vector<Bundle*> Bundle::loadedBundles() {
    Bundles& b = bundles();
    std::lock_guard lock(b.mutex);
    return b.loaded;
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const {
    std::string file(name);
    if (!type.empty()) {
        file += '.';
        file += type;
    }
    if (file.empty()) return std::nullopt;
    for (const std::string& language : preferredLanguages()) {
        for (const std::string& folder : languageFolders(language)) {
            std::string candidate = folder + "/" + file;
            if (isRegularFile(candidate)) return candidate;
        }
    }
    std::string candidate = resourcePath() + "/" + file;
    if (isRegularFile(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace ns
