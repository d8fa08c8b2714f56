#include "host/jdbc/default_connection.h"

#include <cstdlib>

#include "platform/dqaccess/connection_keys.h"
#include "platform/foundation/process_info.h"

namespace jdbc {

std::string userDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (xdg && xdg[0] == '/') return xdg;
    return ns::NSHomeDirectory() + "/.local/share";
}

std::string defaultDatabasePath() { return userDataDirectory() + "/signbox/default"; }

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
