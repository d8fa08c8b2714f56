/*
 * Builds the default H2 connection's settings from the environment: the data directory gives the
 * database path, which becomes the dictionary's subname.
 */
#include "host/jdbc/default_connection.h"

#include <cstdlib>

#include "platform/foundation/process_info.h"

namespace jdbc {

std::string userDataDirectory() {
    // An empty value fails the first-character test, so it falls back to the home directory just
    // as an unset one does.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (xdg && xdg[0] == '/') return xdg;
    return ns::NSHomeDirectory() + "/.local/share";
}

std::string defaultDatabasePath() { return userDataDirectory() + "/signbox/default"; }

ns::Dictionary defaultConnectionDictionary() {
    std::string path = defaultDatabasePath();
    return ns::Dictionary{
        {"protocol", "jdbc"},
        {"subprotocol", "h2"},
        {"subname", path},
        {"JDBCDriverName", "org.h2.Driver"},
        {"username", "sa"},
        {"password", ""},
        {"extraClasspath", ""},
    };
}

}  // namespace jdbc
