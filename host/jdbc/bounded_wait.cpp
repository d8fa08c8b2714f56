#include "host/jdbc/bounded_wait.h"
#include "host/jdbc/adaptor_texts.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace jdbc {

namespace {

std::atomic<int> g_abandoned{0};
// Abandoned threads by the server they wait for. The mutex is never
// destroyed either: abandoned workers may end while the process does.
std::mutex& g_serversMutex = *new std::mutex;
std::map<std::string, int>& abandonedByServer() {
    // Never destroyed: abandoned threads may end while the process does.
    static auto* counts = new std::map<std::string, int>;
    return *counts;
}

void countAbandoned(const std::string& server, int change) {
    std::lock_guard lock(g_serversMutex);
    int& count = abandonedByServer()[server];
    count += change;
    if (count <= 0) abandonedByServer().erase(server);
    g_abandoned.fetch_add(change);
}

// Shared by the waiting thread and the worker; whichever lets go last frees it.
struct Handoff {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    std::string server;
    std::optional<std::string> value;
};

// Abandoned work is ended from outside again and again, not only once: a
// worker abandoned before it reached its server opens its socket later.
// While no other work runs, every abandoned worker's `abandon` is called
// every 50 ms until the worker has ended. While work runs it is not, since
// that work's own sockets may go to the same server; instead each is called
// once as the work starts.
struct Abandoned {
    std::shared_ptr<Handoff> handoff;
    std::function<void()> abandon;
};
constexpr std::chrono::milliseconds kSweepInterval{50};
struct Sweep {
    std::mutex mutex;
    std::condition_variable wanted;
    int running = 0;  // works under way
    std::vector<Abandoned> pending;
};
// Never destroyed: the sweeper waits on it while the process ends, and
// destroying a condition variable that a thread waits on hangs the exit.
Sweep& sweep() {
    static auto* state = new Sweep;
    return *state;
}
std::vector<Abandoned>& pendingAbandoned() { return sweep().pending; }

// Calls `abandon` of every abandoned worker still running; drops the ended.
// Called with sweep().mutex held.
void sweepAbandoned() {
    auto& pending = pendingAbandoned();
    for (auto it = pending.begin(); it != pending.end();) {
        bool done;
        {
            std::lock_guard lock(it->handoff->mutex);
            done = it->handoff->done;
        }
        if (done) {
            it = pending.erase(it);
            continue;
        }
        it->abandon();
        ++it;
    }
}

void startSweeperOnce() {
    static std::once_flag started;
    std::call_once(started, [] {
        try {
            std::thread([] {
                Sweep& state = sweep();
                std::unique_lock lock(state.mutex);
                for (;;) {
                    state.wanted.wait(lock, [&] { return !state.pending.empty(); });
                    state.wanted.wait_for(lock, kSweepInterval);
                    if (state.running == 0) sweepAbandoned();
                }
            }).detach();
        } catch (const std::system_error&) {
            // Abandoned work is then ended once, as it is abandoned.
        }
    });
}

}  // namespace

int abandonedWorkers() { return g_abandoned.load(); }

int abandonedWorkers(const std::string& server) {
    std::lock_guard lock(g_serversMutex);
    auto found = abandonedByServer().find(server);
    return found == abandonedByServer().end() ? 0 : found->second;
}

BoundedResult runBounded(std::function<std::optional<std::string>()> work, std::chrono::milliseconds timeout,
                         const std::function<bool(std::chrono::milliseconds)>& tick,
                         std::chrono::milliseconds tickInterval, WorkTarget target) {
    if (abandonedWorkers(target.server) >= kMaxAbandonedWorkers)
        return {BoundedResult::Status::Refused,
                adaptorText("Earlier connection attempts are still waiting for %@, which did not answer. Try again later.",
                            target.server.empty() ? adaptorText("a server") : target.server)};

    {
        std::lock_guard lock(sweep().mutex);
        sweepAbandoned();
        ++sweep().running;
    }
    // Whatever way this ends, the work no longer runs.
    struct Running {
        ~Running() {
            std::lock_guard lock(sweep().mutex);
            --sweep().running;
        }
    } running;

    auto handoff = std::make_shared<Handoff>();
    handoff->server = target.server;
    try {
        std::thread([handoff, work = std::move(work)] {
            std::optional<std::string> value;
            try {
                value = work();
            } catch (const std::exception& e) {
                value = adaptorText("The connection check failed: %@", e.what());
            }
            std::lock_guard lock(handoff->mutex);
            handoff->value = std::move(value);
            handoff->done = true;
            if (handoff->abandoned) countAbandoned(handoff->server, -1);
            handoff->finished.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return {BoundedResult::Status::Refused,
                adaptorText("No thread can be started for the connection check: %@.", e.what())};
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    bool cancelled = false;
    std::unique_lock lock(handoff->mutex);
    while (!handoff->done && !cancelled) {
        auto now = Clock::now();
        if (now >= deadline) break;
        auto wake = std::min(deadline, now + tickInterval);
        handoff->finished.wait_until(lock, wake, [&] { return handoff->done; });
        if (handoff->done || !tick) continue;
        // The tick may run the event loop; the worker must not wait on us
        // meanwhile.
        lock.unlock();
        cancelled = !tick(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
        lock.lock();
    }
    if (handoff->done) return {BoundedResult::Status::Finished, std::move(handoff->value)};
    handoff->abandoned = true;
    countAbandoned(handoff->server, 1);
    lock.unlock();
    if (target.abandon) {
        target.abandon();
        startSweeperOnce();
        std::lock_guard sweepLock(sweep().mutex);
        pendingAbandoned().push_back({handoff, std::move(target.abandon)});
        sweep().wanted.notify_all();
    }
    return {cancelled ? BoundedResult::Status::Cancelled : BoundedResult::Status::TimedOut, std::nullopt};
}

}  // namespace jdbc
