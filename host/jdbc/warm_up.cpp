#include "host/jdbc/warm_up.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

namespace jdbc {

namespace {

// Never destroyed: a check may wait on them while the process ends, and
// destroying a condition variable that a thread waits on hangs the exit.
std::mutex& g_mutex = *new std::mutex;
std::condition_variable& g_finished = *new std::condition_variable;
bool g_running = false;
// Whether the running warm-up has the driver ready for a check.
bool g_ready = false;
// The process is ending.
std::atomic<bool> g_exiting{false};
// The running warm-up is to finish what it has begun and stop: the process
// ends, or a check wants the driver (whatever the warm-up would still do, the
// check does itself, and both at once only slow each other down).
std::atomic<bool> g_cutShort{false};
WarmUpCounts g_counts;
// Driver class and extra class path of every warm-up started.
std::set<std::pair<std::string, std::string>> g_warmed;

}  // namespace

void startWarmUp(ConnectionRequest request) {
    {
        std::lock_guard lock(g_mutex);
        if (g_running || g_exiting) return;
        if (!g_warmed.emplace(request.driverClassName, request.extraClasspath).second) return;
        g_running = true;
        g_ready = false;
        g_cutShort = g_exiting.load();
        ++g_counts.started;
    }
    auto work = [request = std::move(request)] {
        try {
            (void)warmDriver(
                request,
                [] {
                    std::lock_guard lock(g_mutex);
                    g_ready = true;
                    ++g_counts.ready;
                    g_finished.notify_all();
                },
                g_cutShort);
        } catch (...) {
            // Whatever went wrong, the check reports it in its own words.
        }
        std::lock_guard lock(g_mutex);
        g_running = false;
        if (!g_ready) ++g_counts.ready;
        ++g_counts.finished;
        g_finished.notify_all();
    };
    try {
        // Detached: a driver that never returns must not hold up the exit.
        std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(g_mutex);
        g_running = false;
        if (!g_ready) ++g_counts.ready;
        ++g_counts.finished;
        g_finished.notify_all();
    }
}

void waitForWarmUp() {
    std::unique_lock lock(g_mutex);
    if (g_running) g_cutShort = true;
    g_finished.wait(lock, [] { return !g_running || g_ready; });
}

void stopWarmUps() {
    g_exiting = true;
    g_cutShort = true;
}

WarmUpCounts warmUpCounts() {
    std::lock_guard lock(g_mutex);
    return g_counts;
}

}  // namespace jdbc
