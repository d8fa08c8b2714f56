// The lock that every writer of one persistent domain holds while it writes.
#pragma once

#include <string>

namespace ns::defaults {

/// An exclusive flock on a lock file beside the domain. The kernel drops it
/// when the holder's descriptor closes, including when the process dies, so a
/// crashed writer never leaves the next one waiting. Two DomainLocks on one
/// file exclude each other even inside one process.
class DomainLock {
public:
    /// Blocks until the lock is held, or fails (see isHeld and error).
    explicit DomainLock(const std::string& lockPath);
    ~DomainLock();
    DomainLock(const DomainLock&) = delete;
    DomainLock& operator=(const DomainLock&) = delete;

    bool isHeld() const { return m_fd >= 0; }
    const std::string& error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_error;
};

}  // namespace ns::defaults
