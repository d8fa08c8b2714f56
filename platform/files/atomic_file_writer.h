// A file replaced atomically by a text that is still being made. A large
// text costs about what writing it does: its pieces are gathered into
// blocks, and once there is more than one block a thread of the writer's
// own writes each block while the caller makes the next.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/files/atomic_file.h"
#include "platform/result/result.h"

namespace ns::files {

class AtomicFileWriter {
public:
    /// Checks `path` and creates the temporary file beside its target, under
    /// the rules of writeFileAtomically; an error naming the path otherwise.
    static Result<AtomicFileWriter> open(const std::string& path, mode_t mode);

    AtomicFileWriter(AtomicFileWriter&&) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) noexcept;
    /// Without a commit, the temporary file is removed and the target is
    /// left as it was.
    ~AtomicFileWriter();

    /// Adds `piece` to the file. False once a write has failed; what is
    /// appended after that is dropped, and commit says why.
    bool append(std::string_view piece);

    /// Writes what is left, flushes as asked and renames the file over its
    /// target. On failure the target is untouched and the temporary file gone.
    Result<void> commit(Durability durability);

private:
    struct Impl;
    explicit AtomicFileWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m;
};

}  // namespace ns::files
