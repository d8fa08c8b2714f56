// Durable, atomic replacement of a file's contents.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/result/result.h"

namespace ns::files {

enum class Durability {
    Sync,     // fsync the file before the rename and the directory after it
    NoSync,   // atomic, but leave flushing to the system
};

/// Replaces `path` by `bytes`: a temporary file in the same directory, created
/// with `mode` (never widened), every write checked, then renamed over the
/// target. On failure the target is untouched, the temporary file removed and
/// the error's message names the path and the cause.
/// A symbolic link at `path` is followed (resolveSymbolicLinks): its target is
/// replaced, the link kept. Only a regular file is replaced: a device, a FIFO,
/// a socket or a directory at the target is refused, and so standard output
/// is not a path here; so is a file with other hard links, which a rename
/// would cut off, and a file its owner may not write (made read-only).
Result<void> writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode,
                                 Durability durability);

/// Reads a whole regular file of at most kMaxReadBytes (bounded_read.h). An
/// error naming the path when it cannot be read, is no regular file or is
/// larger; nothing is read of a file that is larger from the start.
Result<std::string> readFile(const std::string& path);

/// The file that writeFileAtomically replaces for `path`: `path` itself, or
/// the end of the chain of symbolic links that starts there (which need not
/// exist yet). Each link of the chain is followed only as the kernel's
/// protected_symlinks rule would follow it: the link is the user's own, or
/// it does not lie in a sticky folder that others may write to, or its owner
/// owns that folder. An error naming the link that is refused, and for a
/// chain that loops or has more than a few links.
Result<std::string> resolveSymbolicLinks(const std::string& path);

/// Removes the temporary files that writers killed mid-write left beside
/// `path`'s target. Only safe while the caller holds a lock that every writer
/// of `path` takes, since a live writer's temporary file looks the same.
/// Returns how many were removed.
int removeOrphanedTemporaries(const std::string& path);

/// Flushes a directory, so that a rename or an unlink in it survives a crash.
bool syncDirectory(const std::string& directory);

/// The directory part of a path ("." for a bare name).
std::string directoryOf(const std::string& path);

}  // namespace ns::files
