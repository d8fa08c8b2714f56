// Finding and loading the two modules the host plays the modeling tool for.
#pragma once

#include <string>

namespace host {

/// `../lib/signbox` beside the running executable (from /proc/self/exe), so
/// the build tree and an installed prefix work wherever they are moved.
std::string defaultPluginDirectory();

/// Loads the module bundle at `path`. False with `error` naming it as a
/// `what` ("module", "toolkit module") and saying what went wrong.
bool loadModuleBundle(const std::string& path, const std::string& what, std::string& error);

/// Loads `<directory>/Hostmend.bundle` and uses its class JDBCJVMFix, which
/// adjusts the process before anything can start a JVM; then loads
/// `<directory>/Signbox.bundle` and checks that it registered JDBCSignbox.
/// False with `error` naming the bundle's path and what went wrong.
bool loadPlugins(const std::string& directory, std::string& error);

}  // namespace host
