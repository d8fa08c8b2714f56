// The lock that every writer of one persistent domain holds while it writes.
#pragma once

#include <chrono>
#include <string>

namespace ns::defaults {

/// An exclusive flock on a lock file beside the domain. The kernel drops it
/// when the holder's descriptor closes, including when the process dies, so a
/// crashed writer never leaves the next one waiting. Two DomainLocks on one
/// file exclude each other even inside one process.
///
/// Writers take turns: one that has to wait lines up first, and a writer
/// that just let go cannot take the lock again ahead of it. A wait blocks
/// until the lock is let go or the bound runs out, whichever comes first.
class DomainLock {
public:
    // A writer holds the lock for one read, one write and one flush of a
    // domain, well under a second even on a busy disk. A holder that keeps it
    // longer is stuck (a hung process, a network file system that stopped
    // answering), and the save gives up rather than freeze the window.
    static constexpr std::chrono::milliseconds kLongestWait{2000};

    /// Waits at most `longestWait` for the lock, then fails (see isHeld and
    /// error).
    explicit DomainLock(const std::string& lockPath, std::chrono::milliseconds longestWait = kLongestWait);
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
