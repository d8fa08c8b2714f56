// One persistent domain as its file holds it at one moment.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <string>

#include "platform/values/value.h"

namespace ns::defaults {

/// What identifies one version of a domain file. Every writer we know of
/// replaces the file by a rename, which gives it a new inode; an editor that
/// rewrites it in place changes its size or its modification time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& other) const;
};

enum class DomainState {
    Missing,     // no file: the domain does not exist
    Readable,    // a dictionary (an empty file counts as an empty one)
    Damaged,     // does not parse, or its top level is not a dictionary
    Unreadable,  // exists but cannot be read (permissions, not a regular file)
};

struct DomainSnapshot {
    DomainState state = DomainState::Missing;
    /// Never null; empty unless the state is Readable. Shared, so that the
    /// caches that hold one version of a large domain hold it once.
    std::shared_ptr<const Dictionary> contents = std::make_shared<const Dictionary>();
    FileStamp stamp;  // all zero unless the file was read
    /// The file's bytes, kept only for a damaged file so that it can be put
    /// aside exactly as it was.
    std::shared_ptr<const std::string> damagedBytes;
    /// Why a damaged or unreadable file was not taken: a position in the file
    /// or a system error. Never any of the file's contents.
    std::string problem;

    bool exists() const { return state != DomainState::Missing; }
};

/// The stamp of the file that stands at `path` now (following links); all
/// zero when there is none.
FileStamp stampOfFile(const std::string& path);

/// Reads the domain file at `path`. When `previous` describes the same version
/// of the file it is returned as it is, without reading or parsing again.
DomainSnapshot readDomainFile(const std::string& path, const DomainSnapshot* previous = nullptr);

}  // namespace ns::defaults
