// Bundles: a directory holding a module's shared object and its Resources/
// folder, with localized strings tables in Resources/<Language>.lproj/.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result/result.h"
#include "platform/values/value.h"

namespace ns {

class Class;

class Bundle {
public:
    /// The bundle at `path` (a directory), one object per directory for the
    /// life of the process (paths naming the same directory give the same
    /// object). Null when the directory does not exist.
    static Bundle* bundleWithPath(const std::string& path);
    /// The bundle whose loading registered `cls`; the main bundle for classes
    /// of the program itself.
    static Bundle* bundleForClass(const Class& cls);
    /// The bundle of the running program: the directory of its executable.
    static Bundle* mainBundle();

    const std::string& bundlePath() const { return m_path; }
    /// `<bundle>/Resources`.
    std::string resourcePath() const;
    /// The shared object: `<bundle>/<Name>` for `<Name>.bundle`, or the file
    /// named by "NSExecutable" in `Resources/Info.plist`.
    std::string executablePath() const;

    /// Loads the shared object, which registers its classes and runs nothing
    /// else of them; the platform libraries it needs load first. Idempotent.
    /// A missing or broken module yields an error naming the path
    /// ("Cannot load bundle /p/X.bundle: ..."); nothing of it stays loaded.
    Result<void> load();
    bool isLoaded() const;

    /// `Resources/<name>.<type>`, looked up first in the preferred languages'
    /// `.lproj` folders, then in `Resources/` itself; none when missing.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;

    /// The text for `key` in table `table` (`Localized` reads
    /// `Resources/<Language>.lproj/Localized.strings`), in the user's preferred
    /// language order. An untranslated key yields `value` when that is not
    /// empty, else the key itself.
    std::string localizedStringForKey(std::string_view key, std::string_view value, std::string_view table) const;

    /// The user's preferred languages, most wanted first, with English as the
    /// last resort when the user did not rank it: from LANGUAGE, then the
    /// first of LC_ALL, LC_MESSAGES and LANG that is set, as language codes
    /// ("de", "en"). A language folder is found under its code ("de.lproj")
    /// or its OpenStep name ("German.lproj").
    static std::vector<std::string> preferredLanguages();

    /// Process-wide switch for the fast set-up of loaded bundles' Java
    /// resources. On (the default), bundles' Java archives are left out of the
    /// class path handed to a JVM; off, every loaded bundle's
    /// `Resources/Java/*.jar` joins it.
    static void _setUsesFastJavaBundleSetup(bool flag);
    static bool usesFastJavaBundleSetup();
    /// The Java archives of loaded bundles that join a JVM's class path under
    /// the current setting, bundle by bundle in load order, each bundle's
    /// archives sorted by path.
    static std::vector<std::string> javaClassPathOfLoadedBundles();
    /// The bundles loaded so far, in the order they were loaded.
    static std::vector<Bundle*> loadedBundles();

private:
    explicit Bundle(std::string path);
    /// The `.lproj` folders of `language` that exist, code name first.
    std::vector<std::string> languageFolders(const std::string& language) const;
    /// The strings table at `path`, read once; none when missing or broken.
    const Dictionary* stringsTable(const std::string& path) const;

    std::string m_path;
    bool m_loaded = false;  // guarded by the process-wide loading lock
    void* m_handle = nullptr;
    mutable std::mutex m_tablesMutex;
    mutable std::map<std::string, std::optional<Dictionary>, std::less<>> m_tables;
};

}  // namespace ns
