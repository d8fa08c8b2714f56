#include "platform/defaults/domain_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ns::defaults {

DomainLock::DomainLock(const std::string& lockPath) {
    // The lock file is never removed: unlinking it while another process
    // waits on it would let a third process lock a new file beside it.
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = "cannot open the lock " + lockPath + ": " + std::strerror(errno);
        return;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        m_error = "cannot lock " + lockPath + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    m_fd = fd;
}

DomainLock::~DomainLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace ns::defaults
