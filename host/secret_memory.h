// Keeps the passwords the host holds out of core files and away from other
// processes of the same user.
#pragma once

namespace host {

/// The environment variable that, set to "1", leaves the host dumpable, for
/// debugging a crash with a core file. Such a core file holds the passwords
/// typed in the run.
inline constexpr const char* kAllowCoreDumpsVariable = "SIGNBOX_ALLOW_CORE_DUMPS";

/// Makes the process non-dumpable unless kAllowCoreDumpsVariable is "1": no
/// core file is written when it crashes, and other processes of the user can
/// neither attach to it nor read its memory or environment through /proc.
/// Called first thing in main, before any password is read or typed.
void protectSecretsInMemory();

}  // namespace host
