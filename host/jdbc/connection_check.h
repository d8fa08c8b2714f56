// One connection check through a JDBC driver: load the driver class, open a
// connection with the user name and password, close it.
#pragma once


#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/jdbc/validation_timeout.h"

namespace jdbc {

struct ConnectionRequest {
    /// protocol:subprotocol:subname.
    std::string url;
    std::string driverClassName;
    /// "extraClasspath" as the user wrote it: entries separated by ':'.
    std::string extraClasspath;
    /// Left out of the driver's properties when empty.
    std::string username;
    std::string password;
    /// Drivers that take timeouts as properties are told this bound (rounded
    /// up, plus a margin), so that a thread the host has stopped waiting for
    /// ends by itself soon after.
    std::chrono::milliseconds timeout{kValidationTimeoutSetting.defaultBound()};
    /// Where to look for libjvm when the JVM does not exist yet; empty for
    /// the standard places.
    std::vector<std::string> javaHomes;
};

/// Runs the check on the calling thread, which may block for as long as the
/// driver does. Returns none when the connection was opened and closed,
/// otherwise the reason for the user.
std::optional<std::string> checkConnection(const ConnectionRequest& request);

}  // namespace jdbc
