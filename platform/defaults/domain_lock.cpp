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

// flock has no timeout of its own, so the wait polls. Short first steps keep
// the usual brief contention brief; later ones cost little while waiting out
// a long hold.
constexpr std::chrono::milliseconds kFirstPoll{1};
constexpr std::chrono::milliseconds kLongestPoll{50};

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
    auto poll = kFirstPoll;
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
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(poll, deadline - now));
        poll = std::min(poll * 2, kLongestPoll);
    }
    m_fd = fd;
}

DomainLock::~DomainLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace ns::defaults
