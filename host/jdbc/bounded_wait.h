// Work that may block for ever (a driver waiting on a server that never
// answers), run on its own thread and waited for a bounded time.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace jdbc {

/// The outcome of runBounded.
struct BoundedResult {
    enum class Status { Finished, TimedOut, Cancelled, Refused };
    Status status = Status::Finished;
    /// The work's own result when it finished; the reason for the user when
    /// it was refused.
    std::optional<std::string> value;
};

/// Runs `work` on a new thread and waits at most `timeout` for it. While it
/// waits, `tick` (when given) is called about every `tickInterval` with the
/// time elapsed, on the calling thread; when it answers false the wait ends
/// at once as Cancelled. Work that outlasts the bound, or whose wait was
/// cancelled, is left to finish on its own and its result is dropped; at most
/// kMaxAbandonedWorkers such threads may be pending, after which new work is
/// refused rather than piling up threads.
BoundedResult runBounded(std::function<std::optional<std::string>()> work, std::chrono::milliseconds timeout,
                         const std::function<bool(std::chrono::milliseconds)>& tick = {},
                         std::chrono::milliseconds tickInterval = std::chrono::milliseconds(100));

inline constexpr int kMaxAbandonedWorkers = 4;

/// How many abandoned threads are still running.
int abandonedWorkers();

}  // namespace jdbc
