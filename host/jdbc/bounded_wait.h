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

/// What the work waits for, and how to end it from outside.
struct WorkTarget {
    /// The server the work talks to ("db.example.com:5432"), or what else
    /// names what it waits for (a database's URL): the limit of abandoned
    /// workers holds for each on its own, and a refusal names it.
    std::string server;
    /// Called once, on the waiting thread, when the work is abandoned, to end
    /// it from outside (shutting its sockets down); may be empty.
    std::function<void()> abandon;
};

/// Runs `work` on a new thread and waits at most `timeout` for it. While it
/// waits, `tick` (when given) is called about every `tickInterval` with the
/// time elapsed, on the calling thread; when it answers false the wait ends
/// at once as Cancelled. Work that outlasts the bound, or whose wait was
/// cancelled, is abandoned: `target.abandon` is called, and the work is left
/// to finish on its own, its result dropped. At most kMaxAbandonedWorkers
/// such threads may be pending for one server, after which new work for it
/// is refused rather than piling up threads; work for other servers runs.
BoundedResult runBounded(std::function<std::optional<std::string>()> work, std::chrono::milliseconds timeout,
                         const std::function<bool(std::chrono::milliseconds)>& tick = {},
                         std::chrono::milliseconds tickInterval = std::chrono::milliseconds(100),
                         WorkTarget target = {});

// Enough for a user who retries a few times while a server is down; a
// thread whose driver never gives up holds a socket and a little memory.
inline constexpr int kMaxAbandonedWorkers = 4;

/// How many abandoned threads are still running, for all servers.
int abandonedWorkers();

/// How many abandoned threads still wait for `server`.
int abandonedWorkers(const std::string& server);

}  // namespace jdbc
