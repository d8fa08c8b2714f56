/*
 * Works out where the default database lives, narrows access to its folder and describes the
 * connection that opens it. The path functions build on one another, so the URL test, the
 * narrowing and the dictionary agree on one place. That place is worked out anew on each call from
 * the environment.
 */
#include "host/jdbc/default_connection.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/dqaccess/connection_keys.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process_info.h"

namespace jdbc {

namespace {

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::string userDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (xdg && xdg[0] == '/') return xdg;
    return ns::NSHomeDirectory() + "/.local/share";
}

std::string defaultDatabaseFolder() { return userDataDirectory() + "/signbox"; }

std::string defaultDatabasePath() { return defaultDatabaseFolder() + "/default"; }

bool opensDefaultDatabaseFolder(const std::string& url) {
    // The closing slash keeps a sibling such as ".../signbox2/x" from matching.
    const std::string folder = defaultDatabaseFolder() + "/";
    for (const char* prefix : {"jdbc:h2:", "jdbc:h2:file:"})
        if (url.rfind(prefix + folder, 0) == 0) return true;
    return false;
}

void keepDefaultDatabaseFolderPrivate() {
    const std::string folder = defaultDatabaseFolder();
    std::error_code error;
    // Only the parents are made here, with the usual mode; the last folder is left to mkdir, which
    // gives it 0700 from the start. An error needs no check, since mkdir then fails too.
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
    // Opened without following a link, so that what is narrowed is the
    // folder itself and the files are looked at through it.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // Only the owner's folder is touched; one of another user is left as it is.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        return;
    }
    // st was read before the change, so the message shows the old mode, such as 0755.
    if ((st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) == 0)
        ns::logMessage("The folder " + folder + " of the default database was open to other users (mode " +
                       modeText(st.st_mode) + "); it is now for its owner only (0700).");
    // On success the stream owns fd, and closedir closes it; only on failure must it be closed by
    // hand.
    DIR* directory = ::fdopendir(fd);
    if (!directory) {
        ::close(fd);
        return;
    }
    while (dirent* entry = ::readdir(directory)) {
        struct stat file {};
        // Links and subfolders are skipped, and nothing below a subfolder is visited. For a
        // regular file only the owner's bits are kept: 0644 becomes 0600.
        if (::fstatat(fd, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode)) continue;
        // The folder is the owner's alone by now: nobody else can swap
        // the entry for a link meanwhile.
        if ((file.st_mode & 0077) != 0) (void)::fchmodat(fd, entry->d_name, file.st_mode & 0700, 0);
    }
    ::closedir(directory);
}

ns::Dictionary defaultConnectionDictionary() {
    std::string path = defaultDatabasePath();
    ns::Dictionary dictionary;
    dictionary.setObject(ns::Value("jdbc"), dq::kProtocolKey);
    dictionary.setObject(ns::Value("h2"), dq::kSubprotocolKey);
    dictionary.setObject(ns::Value(path), dq::kSubnameKey);
    dictionary.setObject(ns::Value("org.h2.Driver"), dq::kDriverNameKey);
    dictionary.setObject(ns::Value("sa"), dq::kUsernameKey);
    dictionary.setObject(ns::Value(""), dq::kPasswordKey);
    dictionary.setObject(ns::Value(""), dq::kExtraClasspathKey);
    return dictionary;
}

}  // namespace jdbc
