// One connection check through a JDBC driver: load the driver class, open a
// connection with the user name and password, close it.
#pragma once

#include <atomic>
#include <functional>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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
    std::chrono::milliseconds timeout{10000};
    /// Where to look for libjvm when the JVM does not exist yet; empty for
    /// the standard places.
    std::vector<std::string> javaHomes;
};

/// Runs the check on the calling thread, which may block for as long as the
/// driver does. Returns none when the connection was opened and closed,
/// otherwise the reason for the user.
std::optional<std::string> checkConnection(const ConnectionRequest& request);

/// Gets the driver `request` names ready for checkConnection without
/// touching the database or server the request points at: creates the JVM
/// when the process has none, and loads the driver through the same loaders
/// and into the same cached driver object as a check. For the embedded
/// drivers known here (H2, HSQLDB) it also opens and closes a private
/// in-memory database, which loads and runs the code a real connection
/// needs. Runs on the calling thread. Returns none when all went well,
/// otherwise the reason, which a caller may drop: the check meets the same
/// problem again and reports it then.
/// Once the driver is ready for a check (the JVM made, the driver loaded and
/// the embedded databases opened), `ready` is called; what follows only
/// shortens a server driver's first connection (loading its classes and
/// compiling its password hashing) and stops early when `stopping` turns
/// true, as the process ends.
std::optional<std::string> warmDriver(const ConnectionRequest& request, const std::function<void()>& ready,
                                      const std::atomic<bool>& stopping);

/// The URL of a private in-memory database for the embedded drivers known to
/// have one; none for other drivers.
std::optional<std::string> inMemoryURL(const std::string& driverClassName);

/// The URL of a database kept in files inside `directory`, for the embedded
/// drivers known to keep one there; none for other drivers.
std::optional<std::string> privateFileURL(const std::string& driverClassName, const std::string& directory);

/// For the server drivers known to take one, the URL of a loopback port
/// where nothing listens: a connection there is refused at once, after the
/// driver has loaded what a connection needs up to the network.
std::optional<std::string> refusedLoopbackURL(const std::string& driverClassName);

/// The driver properties that bound the time a driver waits, for the drivers
/// known to take them; empty for others (H2 refuses settings it does not
/// know). Pairs of name and value.
std::vector<std::pair<std::string, std::string>> timeoutProperties(const std::string& driverClassName,
                                                                   std::chrono::milliseconds timeout);

}  // namespace jdbc
