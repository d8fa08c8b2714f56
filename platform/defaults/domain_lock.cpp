#include "platform/defaults/domain_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

namespace ns::defaults {

namespace {

// Waiting takes turns, and each turn is a blocking wait that a timer ends.
//
// The kernel wakes a waiter when the lock is let go, but does not hand the
// lock to it: a writer saving in a loop takes it again long before a woken
// waiter on a busy machine runs, and a waiter can miss every turn until its
// bound runs out. So a writer first lines up: it takes the line (a lock on
// the lock file's first byte, an open-file-description lock that flock does
// not see), then the domain's flock, and lets go of the line at once. The
// one holding the line is next: a writer that just let go of the flock must
// line up again behind it, and while it does the next one takes the flock.

// The signal the timer sends to end a blocking wait. Its handler does
// nothing: the signal only makes the wait return with EINTR. It is one of
// the real-time signals, which neither the JVM nor the window toolkit use.
int timerSignal() { return SIGRTMIN + 5; }

void ignoreTimerSignal(int) {}

// Installs the handler once; false when the program already handles the
// signal itself, which then is left alone.
bool timerSignalReady() {
    static bool ready = [] {
        struct sigaction current {};
        if (::sigaction(timerSignal(), nullptr, &current) != 0) return false;
        if (current.sa_handler != SIG_DFL && current.sa_handler != ignoreTimerSignal) return false;
        struct sigaction action {};
        action.sa_handler = ignoreTimerSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the wait must return
        return ::sigaction(timerSignal(), &action, nullptr) == 0;
    }();
    return ready;
}

// A timer that sends the signal to this thread at `deadline`, and again every
// millisecond after it, so that a signal landing just before the wait began
// cannot leave the wait unbounded.
class WaitTimer {
public:
    explicit WaitTimer(std::chrono::steady_clock::time_point deadline) {
        if (!timerSignalReady()) return;
        sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = timerSignal();
        event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
        // A thread that blocks the signal (some libraries block all of them
        // in their threads) would never see it: it is let through for the
        // wait, and the mask put back after.
        sigset_t signal;
        sigemptyset(&signal);
        sigaddset(&signal, timerSignal());
        if (::pthread_sigmask(SIG_UNBLOCK, &signal, &m_mask) != 0) return;
        m_maskChanged = true;
        if (::timer_create(CLOCK_MONOTONIC, &event, &m_timer) != 0) return;
        const auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(1));
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        itimerspec when {};
        when.it_value.tv_sec = seconds.count();
        when.it_value.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count();
        when.it_interval.tv_nsec = 1'000'000;
        if (::timer_settime(m_timer, 0, &when, nullptr) != 0) {
            ::timer_delete(m_timer);
            return;
        }
        m_armed = true;
    }
    ~WaitTimer() {
        if (m_armed) ::timer_delete(m_timer);
        if (m_maskChanged) ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }
    WaitTimer(const WaitTimer&) = delete;
    WaitTimer& operator=(const WaitTimer&) = delete;

    bool armed() const { return m_armed; }

private:
    timer_t m_timer {};
    bool m_armed = false;
    sigset_t m_mask {};
    bool m_maskChanged = false;
};

enum class Wait { Taken, TimedOut, Failed };

// Waits for one lock with `take` (a blocking call), until `deadline`. EINTR
// from the timer, or from any other signal, is looked at against the clock.
template <class Take>
Wait waitUntil(std::chrono::steady_clock::time_point deadline, const Take& take) {
    while (take() != 0) {
        if (errno != EINTR) return Wait::Failed;
        if (std::chrono::steady_clock::now() >= deadline) return Wait::TimedOut;
    }
    return Wait::Taken;
}

// Where no timer can bound a blocking wait (the program handles the signal
// itself), the lock is tried every millisecond instead, as a last resort.
template <class TryToTake>
Wait pollUntil(std::chrono::steady_clock::time_point deadline, const TryToTake& tryToTake) {
    while (tryToTake() != 0) {
        if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES && errno != EINTR) return Wait::Failed;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return Wait::TimedOut;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(1),
                                                                                  deadline - now));
    }
    return Wait::Taken;
}

struct flock lineRange(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return range;
}

std::string milliseconds(std::chrono::steady_clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

DomainLock::DomainLock(const std::string& lockPath, std::chrono::milliseconds longestWait) {
    // The lock file is never removed: unlinking it while another process
    // waits on it would let a third process lock a new file beside it.
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = "cannot open the lock " + lockPath + ": " + std::strerror(errno);
        return;
    }
    auto fail = [&](std::string why) {
        m_error = "cannot lock " + lockPath + ": " + std::move(why);
        ::close(fd);
    };
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + longestWait;
    // The timer is made only for a wait; nearly always both locks are free.
    std::optional<WaitTimer> timer;
    auto waitFor = [&](const auto& take, const auto& tryToTake, bool& waited) {
        waited = false;
        if (tryToTake() == 0) return Wait::Taken;
        if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES) return Wait::Failed;
        waited = true;
        if (!timer) timer.emplace(deadline);
        return timer->armed() ? waitUntil(deadline, take) : pollUntil(deadline, tryToTake);
    };

    struct flock line = lineRange(F_WRLCK);
    bool waitedInLine = false, waitedFirst = false;
    const Wait lined = waitFor([&] { return ::fcntl(fd, F_OFD_SETLKW, &line); },
                               [&] { return ::fcntl(fd, F_OFD_SETLK, &line); }, waitedInLine);
    if (lined == Wait::Failed) {
        fail(std::strerror(errno));
        return;
    }
    if (lined == Wait::TimedOut) {
        fail("other processes were still waiting for it ahead of this one after " + milliseconds(longestWait) + " ms");
        return;
    }
    const auto first = std::chrono::steady_clock::now();
    const Wait taken =
        waitFor([&] { return ::flock(fd, LOCK_EX); }, [&] { return ::flock(fd, LOCK_EX | LOCK_NB); }, waitedFirst);
    const int error = errno;
    struct flock leave = lineRange(F_UNLCK);
    ::fcntl(fd, F_OFD_SETLK, &leave);
    if (taken == Wait::Failed) {
        fail(std::strerror(error));
        return;
    }
    if (taken == Wait::TimedOut) {
        // First in line, so nobody else took it meanwhile: one holder kept it.
        const std::string bound = milliseconds(longestWait);
        fail(!waitedInLine
                 ? "one process held it for all of the " + bound + " ms this one waited"
                 : "one process held it for the last " + milliseconds(std::chrono::steady_clock::now() - first) +
                       " ms of the " + bound + " ms this one waited, while this one was next in line");
        return;
    }
    m_fd = fd;
}

DomainLock::~DomainLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace ns::defaults
