// The process's name, arguments and home directory.
#pragma once

#include <string>
#include <vector>

namespace ns {

class ProcessInfo {
public:
    /// Records the command line; call once from main before anything reads
    /// the argument domain of the user defaults.
    static void setArguments(int argc, const char* const* argv);
    static const std::vector<std::string>& arguments();
    /// The program's name: the last component of argv[0], else "/proc/self/comm".
    static std::string processName();
    static void setProcessName(std::string name);
};

/// The user's home directory: $HOME when set and not empty, else the account
/// database's entry for the real user, else "/".
std::string NSHomeDirectory();

}  // namespace ns
