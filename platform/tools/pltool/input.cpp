#include "platform/tools/pltool/input.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

#include "platform/files/mapped_input.h"
#include "platform/tools/pltool/output.h"

namespace pltool {

namespace {

ns::Result<ns::files::MappedInput> readInput(const std::string& path) {
    // A regular file is read in place, mapped; pipes and devices
    // ("<(command)", /dev/stdin) read as streams, as "-" does, all of them
    // up to the readers' cap.
    auto input = ns::files::mapInput(path);
    if (input) return input;
    return ns::failure("cannot read " + inputName(path) + ": " + input.error.message);
}

// A mapped file that another program cuts short while it is parsed raises
// SIGBUS at the first page past its new end. That is a read that failed,
// not a fault of the tool: it is reported as one, and the run ends there,
// since the parse cannot go on. Only what a signal handler may call is
// used; a fault anywhere else takes its default course.
struct MappedRead {
    const char* path = nullptr;
    const char* begin = nullptr;
    const char* end = nullptr;
};
volatile sig_atomic_t g_guarding = 0;
MappedRead g_mappedRead;

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void onBusError(int signal, siginfo_t* info, void*) {
    const char* at = static_cast<const char*>(info->si_addr);
    if (g_guarding && at >= g_mappedRead.begin && at < g_mappedRead.end) {
        writeAll(STDERR_FILENO, "pltool: cannot read ");
        writeAll(STDERR_FILENO, g_mappedRead.path);
        writeAll(STDERR_FILENO, ": the file shrank while it was read\n");
        ::_exit(1);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
}

// Guards the parse of one mapped input for as long as it lives.
class BusErrorGuard {
public:
    BusErrorGuard(const std::string& path, const ns::files::MappedInput& input) {
        if (!input.isMapped()) return;
        static const bool installed = [] {
            struct sigaction action {};
            action.sa_sigaction = onBusError;
            action.sa_flags = SA_SIGINFO;
            sigemptyset(&action.sa_mask);
            return ::sigaction(SIGBUS, &action, nullptr) == 0;
        }();
        if (!installed) return;
        g_mappedRead = {path.c_str(), input.bytes().data(), input.bytes().data() + input.bytes().size()};
        // The handler sees the whole record before it sees the flag.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_guarding = 1;
    }
    ~BusErrorGuard() { g_guarding = 0; }
    BusErrorGuard(const BusErrorGuard&) = delete;
    BusErrorGuard& operator=(const BusErrorGuard&) = delete;
};

}  // namespace

std::string inputName(const std::string& path) { return path == "-" ? std::string("standard input") : path; }

std::string located(const std::string& path, const ns::Error& e) { return e.locatedIn(path); }

// The document the tool ends with is left for the end of the process to give
// back: freeing a large one node by node costs a good part of a run, and the
// exit frees the whole heap at once. Only the last one is kept, so that lint
// over many files holds no more than one document at a time. The pointer
// keeps it reachable, so leak checkers do not count it.
ns::Value* g_keptUntilExit = nullptr;

void keepUntilExit(ns::Value& value) {
    delete g_keptUntilExit;
    g_keptUntilExit = new ns::Value(std::move(value));
}

// Reads and parses FILE; reports on standard error and answers false when it cannot.
bool load(const std::string& path, ns::Value& value, ns::plist::Format* format) {
    auto input = readInput(path);
    if (!input) {
        sayError("pltool: " + input.error.message);
        return false;
    }
    BusErrorGuard guard(path, *input);
    auto result = ns::plist::parse(input->bytes());
    if (!result.value) {
        sayError(located(path, result.error));
        return false;
    }
    value = std::move(*result.value);
    if (format) *format = ns::plist::formatOf(input->bytes());
    return true;
}

}  // namespace pltool
