// Finding and loading the two modules the host plays the modeling tool for.
#pragma once

#include <string>

#include "platform/result/result.h"

namespace host {

/// `../lib/signbox` beside the running executable (from /proc/self/exe), so
/// the build tree and an installed prefix work wherever they are moved.
std::string defaultPluginDirectory();

/// Loads the module bundle at `path`. The error names it as a `what`
/// ("module", "toolkit module") and says what went wrong.
ns::Result<void> loadModuleBundle(const std::string& path, const std::string& what);

/// Loads `<directory>/Hostmend.bundle` and uses its class JDBCJVMFix, which
/// adjusts the process before anything can start a JVM; then loads
/// `<directory>/Signbox.bundle` and checks that it registered JDBCSignbox.
/// The error names the bundle's path and what went wrong.
ns::Result<void> loadPlugins(const std::string& directory);

}  // namespace host
