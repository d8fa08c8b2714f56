/*
 * Keeps the process's arguments and name in one mutex-guarded state, and looks up the home
 * directory. A name given to setProcessName replaces any other; otherwise the first source to
 * yield one settles it.
 */
#include "platform/foundation/process_info.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace ns {

namespace {
struct State {
    std::mutex mutex;
    std::vector<std::string> arguments;
    std::string name;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

void ProcessInfo::setArguments(int argc, const char* const* argv) {
    std::lock_guard lock(state().mutex);
    state().arguments.assign(argv, argv + argc);
    // A name already settled is kept. Otherwise "/usr/bin/tool" gives "tool", and an argv[0]
    // without a slash is taken whole.
    if (argc > 0 && state().name.empty()) {
        std::string a0 = argv[0];
        auto slash = a0.rfind('/');
        state().name = slash == std::string::npos ? a0 : a0.substr(slash + 1);
    }
}

const std::vector<std::string>& ProcessInfo::arguments() { return state().arguments; }

std::string ProcessInfo::processName() {
    std::lock_guard lock(state().mutex);
    if (state().name.empty()) {
        std::ifstream comm("/proc/self/comm");
        std::getline(comm, state().name);
        if (state().name.empty()) state().name = "unknown";
    }
    return state().name;
}

void ProcessInfo::setProcessName(std::string name) {
    std::lock_guard lock(state().mutex);
    state().name = std::move(name);
}

std::string NSHomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size. The strings of pw
    // point into this buffer, so it must outlive their use.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd pw{};
    passwd* result = nullptr;
    // A user without an entry also returns 0, with result left null, so both are checked.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

}  // namespace ns
