#include "platform/files/mapped_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/files/bounded_read.h"

namespace ns::files {

MappedInput::MappedInput(MappedInput&& other) noexcept
    : m_mapping(std::exchange(other.m_mapping, nullptr)),
      m_mappedSize(std::exchange(other.m_mappedSize, 0)),
      m_read(std::move(other.m_read)),
      m_bytes(std::exchange(other.m_bytes, {})) {
    // A short string moved keeps its bytes inside the object, so the view
    // is taken again from the new place.
    if (!m_mapping) m_bytes = m_read;
}

MappedInput& MappedInput::operator=(MappedInput&& other) noexcept {
    if (this != &other) {
        release();
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_mappedSize = std::exchange(other.m_mappedSize, 0);
        m_read = std::move(other.m_read);
        m_bytes = std::exchange(other.m_bytes, {});
        if (!m_mapping) m_bytes = m_read;
    }
    return *this;
}

MappedInput::~MappedInput() { release(); }

void MappedInput::release() noexcept {
    if (m_mapping) ::munmap(m_mapping, m_mappedSize);
    m_mapping = nullptr;
    m_mappedSize = 0;
    m_bytes = {};
}

Result<MappedInput> mapInput(const std::string& path) {
    MappedInput input;
    auto keep = [&](Result<std::string> read) -> Result<MappedInput> {
        if (!read) return read.error;
        input.m_read = std::move(*read);
        input.m_bytes = input.m_read;
        return std::move(input);
    };
    if (path == "-") return keep(readToEnd(STDIN_FILENO));
    // One descriptor throughout: a FIFO opened twice would lose its writer
    // between the two.
    struct stat st {};
    Result<int> opened = openInputFile(path, st);
    if (!opened) return opened.error;
    const int fd = *opened;
    if (!S_ISREG(st.st_mode)) {
        auto read = readToEnd(fd);
        ::close(fd);
        return keep(std::move(read));
    }
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxReadBytes) {
        ::close(fd);
        return failure(tooLargeText());
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > 0) {
        // Populated at once: the whole file is read, and one call maps its
        // cached pages where a fault for every few of them would.
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p != MAP_FAILED) {
            ::close(fd);
            input.m_mapping = p;
            input.m_mappedSize = size;
            input.m_bytes = std::string_view(static_cast<const char*>(p), size);
            return input;
        }
    }
    // An empty file, or one on a file system that cannot map it (some
    // special files claim to be regular), is read.
    auto read = readToEnd(fd, size);
    ::close(fd);
    return keep(std::move(read));
}

}  // namespace ns::files
