// Finding and loading the two modules the host plays the modeling tool for.
#pragma once

#include <string>

#include "platform/result/result.h"

namespace host {

/// The module folder of the layout this build was configured with
/// (`<libdir>/signbox`), found from the running executable's folder
/// (/proc/self/exe): the build tree and an installed prefix work wherever
/// they are moved. The toolkit modules are there too.
std::string defaultPluginDirectory();

/// The helper program `name` of the configured layout
/// (`<libexecdir>/signbox/<name>`), found the same way.
std::string helperProgram(const std::string& name);

/// Loads the module bundle at `path`. The error names it as a `what`
/// ("module", "toolkit module") and says what went wrong.
ns::Result<void> loadModuleBundle(const std::string& path, const std::string& what);

/// Loads `<directory>/Hostmend.bundle` and uses its class JDBCJVMFix, which
/// adjusts the process before anything can start a JVM; then loads
/// `<directory>/Signbox.bundle` and checks that it registered JDBCSignbox.
/// The error names the bundle's path and what went wrong.
ns::Result<void> loadPlugins(const std::string& directory);

}  // namespace host
