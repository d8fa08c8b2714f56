#include "platform/defaults/domain_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace ns::defaults {

namespace {

// flock has no timeout of its own, so the wait polls. Polling is not fair: a
// writer saving in a loop takes the lock again a moment after it let go, and
// a waiter that looks rarely keeps missing that moment until its bound runs
// out. Looking every millisecond finds the gap; the cost, a thousand wake-ups
// a second, is paid only while another process holds the lock.
constexpr std::chrono::milliseconds kPoll{1};

}  // namespace

DomainLock::DomainLock(const std::string& lockPath, std::chrono::milliseconds longestWait) {
    // The lock file is never removed: unlinking it while another process
    // waits on it would let a third process lock a new file beside it.
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = "cannot open the lock " + lockPath + ": " + std::strerror(errno);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + longestWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const auto now = std::chrono::steady_clock::now();
        if (errno != EWOULDBLOCK || now >= deadline) {
            m_error = errno == EWOULDBLOCK ? "cannot lock " + lockPath + ": another process has held it for " +
                                                 std::to_string(longestWait.count()) + " ms"
                                           : "cannot lock " + lockPath + ": " + std::strerror(errno);
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPoll, deadline - now));
    }
    m_fd = fd;
}

DomainLock::~DomainLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace ns::defaults
