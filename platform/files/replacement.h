// The steps every atomic replacement of a file takes, shared by the writer
// of a whole text and the writer of one made piece by piece: the checks of
// the target, the temporary file beside it, and the rename that ends it.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/files/atomic_file.h"
#include "platform/result/result.h"

namespace ns::files::detail {

struct Replacement {
    std::string target;  // the file replaced: the path, or the end of its links
    std::string temp;    // the temporary file beside it
    int fd = -1;         // open on `temp`
};

/// Resolves `path`, refuses a target that may not be replaced and creates
/// the temporary file with `mode` (narrowed, never widened).
Result<Replacement> beginReplacement(const std::string& path, mode_t mode);

/// Flushes as asked, closes and renames the temporary file over the target.
/// On failure the temporary file is gone and the target untouched.
Result<void> finishReplacement(Replacement& replacement, Durability durability);

/// Closes and removes the temporary file; the target is untouched.
void abandonReplacement(Replacement& replacement);

/// `what target: cause`, after the temporary file was abandoned.
Error abandonedBecause(Replacement& replacement, const std::string& what, int error);

/// Writes all of `bytes`, retrying short writes; false with `error` set.
bool writeAll(int fd, const char* bytes, std::size_t size, int& error);

}  // namespace ns::files::detail
