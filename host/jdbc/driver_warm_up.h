// Getting a driver ready without touching the user's database or server:
// the steps a warm-up takes on its own thread (warm_up.h starts it).
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "host/jdbc/connection_check.h"

namespace jdbc {

/// Gets the driver `request` names ready for checkConnection without
/// touching the database or server the request points at: creates the JVM
/// when the process has none, and, for a default driver (known_drivers.h)
/// with no extra class path, loads it from Debian's archives through the
/// same loader and into the same cached driver object as a check. Any other
/// driver, and anything on an extra class path, is left alone: its code must
/// not run before the user confirms. For the embedded default drivers (H2,
/// HSQLDB) it also opens and closes a private
/// in-memory database, which loads and runs the code a real connection
/// needs, and then one kept in files in a private folder. Runs on the calling
/// thread. Returns none when all went well, otherwise the reason, which a
/// caller may drop: the check meets the same problem again and reports it
/// then. Once the driver is ready for a check (the JVM made, the driver loaded and
/// the embedded databases opened), `ready` is called; what follows only
/// shortens a server driver's first connection (for PostgreSQL, whole
/// connects to a stand-in server of the warm-up's own on a loopback port, and
/// compiling its password hashing). When `cutShort` turns true (the process
/// ends, or a check wants the driver now), the step under way is finished,
/// `ready` is called once the driver is loaded, and nothing more is done.
std::optional<std::string> warmDriver(const ConnectionRequest& request, const std::function<void()>& ready,
                                      const std::atomic<bool>& cutShort);

/// Removes the private folders of the warm-ups under way, with what their
/// drivers wrote there: the process ends without waiting for them.
void removeWarmUpFolders();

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

}  // namespace jdbc
