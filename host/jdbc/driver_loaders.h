// The class loaders that JDBC drivers are loaded through, one per distinct
// class path for the life of the process.
//
// A loader is never dropped: every driver registers itself with
// DriverManager, which keeps its loader alive, so a new loader per validation
// would leak the whole driver each time.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

namespace jdbc {

/// The process-wide loader over the default driver archives; its parent is
/// the system class loader, which holds the loaded bundles' archives. A global
/// reference, or null with `reason` set.
jobject defaultDriverLoader(JNIEnv* env, std::string& reason);

/// The loader over `entries` (absolute paths that exist), made on first use
/// and cached by the exact list. Its parent is the system class loader, not
/// the default loader, so that a driver the user names in "extraClasspath"
/// wins over the Debian copy of the same driver. A global reference, or null
/// with `reason` set.
jobject extraDriverLoader(JNIEnv* env, const std::vector<std::string>& entries, std::string& reason);

/// The archives the default loader was made over; empty before it exists.
std::vector<std::string> defaultLoaderArchives();

}  // namespace jdbc
