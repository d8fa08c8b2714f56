#include "platform/files/atomic_file_writer.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files/replacement.h"

namespace ns::files {

namespace {

// Large enough that a file of tens of megabytes takes a few dozen writes,
// small enough that the blocks in flight stay a few megabytes.
constexpr std::size_t kBlockSize = std::size_t{256} << 10;
// Blocks written or waiting to be; the caller waits when it is this far ahead.
constexpr std::size_t kBlocksInFlight = 8;

}  // namespace

struct AtomicFileWriter::Impl {
    detail::Replacement replacement;
    std::vector<char> block;  // being filled by append
    std::size_t used = 0;

    // Shared with the thread that writes, once there is one.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<char>> queued;  // full blocks, in order
    std::vector<std::vector<char>> spare;  // written, for reuse
    std::size_t inFlight = 0;
    bool closing = false;
    int error = 0;  // the first write's errno, once one failed
    std::thread thread;
    bool writesHere = false;

    ~Impl() {
        stopThread();
        detail::abandonReplacement(replacement);
    }

    bool failed() {
        std::lock_guard lock(mutex);
        return error != 0;
    }

    void writeQueued() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return !queued.empty() || closing; });
            if (queued.empty()) return;
            std::vector<char> next = std::move(queued.front());
            queued.pop_front();
            const bool write = error == 0;
            lock.unlock();
            int e = 0;
            const bool ok = !write || detail::writeAll(replacement.fd, next.data(), next.size(), e);
            lock.lock();
            if (!ok && error == 0) error = e;
            // Kept full-sized, so that its next use writes over it rather
            // than clearing it first.
            spare.push_back(std::move(next));
            --inFlight;
            changed.notify_all();
        }
    }

    // Whether a thread writes the blocks; false when none could be started
    // (a process at its limit of threads), and the blocks are written here.
    bool startThread() {
        // The thread takes no signal: the process's handlers run on its own
        // threads, as they did before this one existed.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            thread = std::thread([this] { writeQueued(); });
        } catch (const std::system_error&) {
            writesHere = true;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return !writesHere;
    }

    void stopThread() {
        if (!thread.joinable()) return;
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        changed.notify_all();
        thread.join();
    }

    // Hands the full block to the thread and takes an empty one, waiting
    // while the thread is kBlocksInFlight blocks behind.
    void handOn() {
        if (writesHere || (!thread.joinable() && !startThread())) {
            int e = 0;
            if (error == 0 && !detail::writeAll(replacement.fd, block.data(), used, e)) error = e;
            used = 0;
            return;
        }
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inFlight < kBlocksInFlight; });
        queued.push_back(std::move(block));
        ++inFlight;
        block = spare.empty() ? std::vector<char>() : std::move(spare.back());
        if (!spare.empty()) spare.pop_back();
        lock.unlock();
        changed.notify_all();
        if (block.size() != kBlockSize) block.resize(kBlockSize);
        used = 0;
    }
};

AtomicFileWriter::AtomicFileWriter(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&&) noexcept = default;
AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&&) noexcept = default;
AtomicFileWriter::~AtomicFileWriter() = default;

Result<AtomicFileWriter> AtomicFileWriter::open(const std::string& path, mode_t mode) {
    auto replacement = detail::beginReplacement(path, mode);
    if (!replacement) return replacement.error;
    auto impl = std::make_unique<Impl>();
    impl->replacement = std::move(*replacement.value);
    impl->block.resize(kBlockSize);
    // Room for every block that comes back, so that the writer's thread
    // does not allocate while it writes.
    impl->spare.reserve(kBlocksInFlight + 1);
    return AtomicFileWriter(std::move(impl));
}

bool AtomicFileWriter::append(std::string_view piece) {
    if (m->thread.joinable() ? m->failed() : m->error != 0) return false;
    while (!piece.empty()) {
        if (m->used == m->block.size()) m->handOn();
        const std::size_t n = std::min(piece.size(), m->block.size() - m->used);
        std::memcpy(m->block.data() + m->used, piece.data(), n);
        m->used += n;
        piece.remove_prefix(n);
    }
    return true;
}

Result<void> AtomicFileWriter::commit(Durability durability) {
    m->stopThread();
    int e = m->error;
    if (e == 0 && !detail::writeAll(m->replacement.fd, m->block.data(), m->used, e))
        return detail::abandonedBecause(m->replacement, "cannot write", e);
    if (e != 0) return detail::abandonedBecause(m->replacement, "cannot write", e);
    return detail::finishReplacement(m->replacement, durability);
}

}  // namespace ns::files
