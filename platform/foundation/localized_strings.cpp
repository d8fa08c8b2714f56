// Localized strings of a bundle: Resources/<Language>.lproj/<Table>.strings,
// searched in the user's preferred language order.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/plist/plist.h"

namespace ns {

namespace {

// OpenStep folder names of the common languages; a bundle may name its
// folders either way.
struct LanguageName {
    const char* code;
    const char* name;
};
constexpr LanguageName kLanguageNames[] = {
    {"en", "English"},  {"de", "German"},    {"fr", "French"},   {"es", "Spanish"},    {"it", "Italian"},
    {"nl", "Dutch"},    {"pt", "Portuguese"}, {"sv", "Swedish"},  {"da", "Danish"},     {"nb", "Norwegian"},
    {"no", "Norwegian"}, {"fi", "Finnish"},  {"is", "Icelandic"}, {"pl", "Polish"},    {"cs", "Czech"},
    {"sk", "Slovak"},   {"hu", "Hungarian"}, {"ro", "Romanian"},  {"ru", "Russian"},    {"uk", "Ukrainian"},
    {"el", "Greek"},    {"tr", "Turkish"},   {"ja", "Japanese"},  {"zh", "Chinese"},    {"ko", "Korean"},
    {"ar", "Arabic"},   {"he", "Hebrew"},    {"eo", "Esperanto"}, {"ca", "Catalan"},
};

const char* openStepName(std::string_view code) {
    for (const auto& entry : kLanguageNames)
        if (code == entry.code) return entry.name;
    return nullptr;
}

// "de_DE.UTF-8@euro" -> "de"; "C" and "POSIX" -> "en". Anything that is not a
// plain language code yields nothing: the code becomes part of a path, and
// the environment must not be able to point the lookup elsewhere.
std::string languageCodeOfLocale(std::string_view locale) {
    std::size_t end = locale.find_first_of("_.@");
    std::string_view code = locale.substr(0, end);
    if (code == "C" || code == "POSIX") return "en";
    if (code.size() < 2 || code.size() > 3) return {};
    std::string lower;
    for (char c : code) {
        if (!std::isalpha(static_cast<unsigned char>(c))) return {};
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string nonEmptyEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

std::vector<std::string> Bundle::preferredLanguages() {
    std::vector<std::string> languages;
    auto add = [&](const std::string& code) {
        if (!code.empty() && std::find(languages.begin(), languages.end(), code) == languages.end())
            languages.push_back(code);
    };
    // LANGUAGE lists the user's choices in order, as gettext reads it.
    std::stringstream list(nonEmptyEnvironment("LANGUAGE"));
    for (std::string entry; std::getline(list, entry, ':');) add(languageCodeOfLocale(entry));
    // Of the locale variables, only the first one set counts, as for setlocale.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string locale = nonEmptyEnvironment(variable);
        if (locale.empty()) continue;
        add(languageCodeOfLocale(locale));
        break;
    }
    // English is the last resort; a user who ranks it higher keeps that rank.
    add("en");
    return languages;
}

std::vector<std::string> Bundle::languageFolders(const std::string& language) const {
    std::vector<std::string> folders;
    std::string base = resourcePath() + "/";
    if (std::string byCode = base + language + ".lproj"; isDirectory(byCode)) folders.push_back(byCode);
    if (const char* name = openStepName(language)) {
        if (std::string byName = base + name + ".lproj"; isDirectory(byName)) folders.push_back(byName);
    }
    return folders;
}

const Dictionary* Bundle::stringsTable(const std::string& path) const {
    std::lock_guard lock(m_tablesMutex);
    auto it = m_tables.find(path);
    if (it == m_tables.end()) {
        std::optional<Dictionary> table;
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto parsed = plist::parseStringsFile(bytes);
            if (parsed)
                table = std::move(*parsed.value);
            else
                // A broken table must not pass silently: its keys would show
                // untranslated with no hint why.
                NSLog("Cannot read strings table %@: %@", path, parsed.error.text());
        }
        it = m_tables.emplace(path, std::move(table)).first;
    }
    return it->second ? &*it->second : nullptr;
}

std::string Bundle::localizedStringForKey(std::string_view key, std::string_view value,
                                          std::string_view table) const {
    std::string file = std::string(table.empty() ? std::string_view("Localizable") : table) + ".strings";
    // A key the first language's table lacks is looked up in the next
    // language's, so a partly translated table still shows every text.
    for (const std::string& language : preferredLanguages()) {
        for (const std::string& folder : languageFolders(language)) {
            std::string path = folder + "/" + file;
            const Dictionary* strings = stringsTable(path);
            if (!strings) continue;
            if (const std::string* text = strings->stringForKey(key)) return *text;
        }
    }
    return std::string(value.empty() ? key : value);
}

}  // namespace ns
