/*
 * Finds the installed driver archives and turns a user's class path text into entries for a class
 * loader. The text is split first; the check then sorts the entries into missing, unreadable and
 * usable, leaving out those that are defaults already. Nothing is kept between calls, so each one
 * asks the file system anew.
 */
#include "host/jdbc/class_path.h"
#include "host/jdbc/adaptor_texts.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/jdbc/known_drivers.h"

namespace fs = std::filesystem;

namespace jdbc {

namespace {

// Where Debian's packages install their Java archives.
constexpr const char* kDebianJavaDir = "/usr/share/java";

std::string canonicalOrSelf(const std::string& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    // A path that cannot be resolved is compared as it is spelled; nothing is thrown.
    return error ? path : canonical.string();
}

}  // namespace

std::vector<std::string> defaultDriverArchives() {
    std::vector<std::string> archives;
    // One archive per driver is enough.
    for (const KnownDriver& driver : knownDrivers()) {
        // Names are tried in their listed order, and the first readable one wins.
        for (const char* name : driver.archiveNames) {
            std::string path = std::string(kDebianJavaDir) + "/" + name;
            if (::access(path.c_str(), R_OK) == 0) {
                archives.push_back(path);
                break;
            }
        }
    }
    return archives;
}

std::vector<std::string> splitClassPath(std::string_view classPath) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    // The bound is inclusive because start equals the size after a trailing ':'. "a:" gives "a" at
    // 0, then an empty piece at 2, and start becomes 3, which ends the loop.
    while (start <= classPath.size()) {
        std::size_t end = classPath.find(':', start);
        if (end == std::string_view::npos) end = classPath.size();
        std::string entry(classPath.substr(start, end - start));
        if (!entry.empty() && std::find(entries.begin(), entries.end(), entry) == entries.end())
            entries.push_back(std::move(entry));
        start = end + 1;
    }
    return entries;
}

ClassPathCheck checkClassPath(const std::vector<std::string>& entries, const std::vector<std::string>& defaults) {
    std::vector<std::string> canonicalDefaults;
    for (const auto& d : defaults) canonicalDefaults.push_back(canonicalOrSelf(d));

    ClassPathCheck check;
    for (const auto& entry : entries) {
        std::error_code error;
        if (!fs::exists(entry, error)) {
            check.missing.push_back(entry);
            continue;
        }
        if (::access(entry.c_str(), R_OK) != 0) {
            check.unreadable.push_back(entry);
            continue;
        }
        std::string canonical = canonicalOrSelf(entry);
        if (std::find(canonicalDefaults.begin(), canonicalDefaults.end(), canonical) != canonicalDefaults.end())
            continue;
        // Splitting dropped equal spellings; this drops equal files, such as /x/a.jar and
        // /x/./a.jar.
        if (std::find(check.usable.begin(), check.usable.end(), canonical) == check.usable.end())
            check.usable.push_back(canonical);
    }
    return check;
}

std::string joinForReading(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // With three items, i = 1 adds the comma and i = 2, the last, adds the "and".
        if (i > 0) text += (i + 1 == items.size()) ? adaptorText(" and ") : ", ";
        text += items[i];
    }
    return text;
}

}  // namespace jdbc
