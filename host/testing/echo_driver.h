// A JDBC driver of the tests' own that repeats the password and the URL in
// its refusal (EchoDriver.java beside this file), built into a jar with the
// JDK's javac and jar.
#pragma once

#include <string>

namespace hosttesting {

/// The driver's class name, for "JDBCDriverName".
inline constexpr const char* kEchoDriverClass = "signboxtest.EchoDriver";

/// Compiles the driver into `directory` (which must exist) and returns the
/// path of its jar, for "extraClasspath"; empty when the JDK's tools are
/// missing or fail.
std::string buildEchoDriverJar(const std::string& directory);

}  // namespace hosttesting
