// Bundles: a directory holding a module's shared object and its Resources/
// folder, with localized strings tables in Resources/<Language>.lproj/.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

class Class;

class Bundle {
public:
    /// The bundle at `path` (a directory), one object per path for the life of
    /// the process. Null when the directory does not exist.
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

    /// Loads the shared object, which registers its classes; idempotent.
    /// A missing or broken module yields false and an error naming the path;
    /// nothing of it stays loaded.
    bool load(std::string* error = nullptr);
    bool isLoaded() const { return m_loaded; }

    /// `Resources/<name>.<type>`, looked up first in the preferred languages'
    /// `.lproj` folders, then in `Resources/` itself; none when missing.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;

    /// The text for `key` in table `table` (`Localized` reads
    /// `Resources/<Language>.lproj/Localized.strings`), in the user's preferred
    /// language order. An untranslated key yields `value` when that is not
    /// empty, else the key itself.
    std::string localizedStringForKey(std::string_view key, std::string_view value, std::string_view table) const;

    /// The user's preferred languages, most wanted first, always ending with
    /// English: from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, as language codes
    /// ("de", "en").
    static std::vector<std::string> preferredLanguages();

    /// Process-wide switch for the fast set-up of loaded bundles' Java
    /// resources. On (the default), bundles' Java archives are left out of the
    /// class path handed to a JVM; off, every loaded bundle's
    /// `Resources/Java/*.jar` joins it.
    static void _setUsesFastJavaBundleSetup(bool flag);
    static bool usesFastJavaBundleSetup();
    /// The Java archives of loaded bundles that join a JVM's class path under
    /// the current setting.
    static std::vector<std::string> javaClassPathOfLoadedBundles();

private:
    explicit Bundle(std::string path);
    std::string m_path;
    bool m_loaded = false;
    void* m_handle = nullptr;
};

}  // namespace ns
