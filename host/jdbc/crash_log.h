// Where the JVM writes its crash log. HotSpot's log (hs_err_pid<pid>.log)
// holds the process's memory map, stack words and environment, which the
// host otherwise keeps from other processes; by default it lands, 0644, in
// the working folder or in /tmp. It goes instead to a folder of the user's
// own, 0700, in a file that is 0600.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace jdbc {

/// The crash logs' folder: "crash" in the cache folder
/// ($XDG_CACHE_HOME/signbox, else ~/.cache/signbox), made 0700, or narrowed
/// to 0700 when it is wider. None when there is no cache folder or the
/// folder is not a directory of this user.
std::optional<std::string> crashLogFolder();

/// The JVM options that send its crash log into `folder` (none: to nowhere,
/// /dev/null, rather than to a shared place) and, after a crash, say on
/// standard error where it is. HotSpot writes its own summary of a crash,
/// which names the log too, to standard output, where the host's result
/// goes. The options name the file by HotSpot's pattern, so that they are
/// the same in every process.
std::vector<std::string> crashLogOptions(const std::optional<std::string>& folder);

/// Readies this process's crash log in the folder that `options` (a JVM's
/// option strings) send it to, before the JVM is created: the file is made
/// empty with mode 0600, and HotSpot, which truncates a log that exists,
/// writes into it with that mode. Empty logs that processes which ended left
/// behind are removed. Nothing when the options send it nowhere.
void prepareCrashLog(const std::vector<std::string>& options);

/// Removes this process's crash log again when nothing was written to it;
/// called as the process ends normally.
void removeUnusedCrashLog();

}  // namespace jdbc
