// An input's bytes without a copy: a regular file mapped into memory, read
// in place; anything else read whole as readInput reads it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result/result.h"

namespace ns::files {

class MappedInput {
public:
    MappedInput() = default;
    MappedInput(MappedInput&& other) noexcept;
    MappedInput& operator=(MappedInput&& other) noexcept;
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;
    ~MappedInput();

    /// The input's bytes, valid as long as this object.
    std::string_view bytes() const { return m_bytes; }
    /// Whether the bytes are a mapping of the file rather than a copy. A
    /// mapped file that shrinks while it is read raises SIGBUS at the first
    /// page past its new end; a reader that must survive that catches it.
    bool isMapped() const { return m_mapping != nullptr; }

private:
    friend Result<MappedInput> mapInput(const std::string& path);

    void release() noexcept;

    void* m_mapping = nullptr;
    std::size_t m_mappedSize = 0;
    std::string m_read;  // the bytes of an input that is not mapped
    std::string_view m_bytes;
};

/// The bytes of what readInput reads for `path` ("-" for standard input, a
/// pipe or a device read as a stream, a directory refused), with a regular
/// file mapped read-only instead of copied: a large file costs no fresh
/// memory of its own, and its pages are the system's file cache. The same
/// cap applies, and an error's message is the cause alone.
Result<MappedInput> mapInput(const std::string& path);

}  // namespace ns::files
