// The warm-up's private folders in the temporary directory: how each is
// named, and the sweep of those whose process is gone.
#pragma once

#include <string>

namespace jdbc {

/// The mkdtemp pattern of this process's warm-up folder in `temporary`:
/// "signbox-warm-up-<pid>-XXXXXX", so that a later process can tell whether
/// the one that made it still runs.
std::string warmUpFolderPattern(const std::string& temporary);

/// Removes the warm-up folders in `temporary` that belong to this user and
/// whose process has ended without removing them (it was killed, say).
/// Folders of a running process, of another user, or named otherwise are
/// left alone. Returns how many were removed.
int sweepAbandonedWarmUpFolders(const std::string& temporary);

}  // namespace jdbc
