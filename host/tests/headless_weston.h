// A Wayland compositor of a test's own: a headless Weston (no screen, no
// seat) in a private runtime folder, under a socket name no other test
// uses, stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

#include "platform/foundation/tests/temporary_folder.h"

namespace hosttest {

class HeadlessWeston {
public:
    /// What is missing for Wayland runs, as Debian packages ("weston
    /// qt6-wayland"); none when both are installed.
    static std::optional<std::string> missingPackages();

    /// Starts Weston and waits until its socket takes clients; `error()`
    /// says why when it does not.
    HeadlessWeston();
    ~HeadlessWeston();
    HeadlessWeston(const HeadlessWeston&) = delete;
    HeadlessWeston& operator=(const HeadlessWeston&) = delete;

    bool isRunning() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    /// What a Qt program needs to show its windows on this compositor.
    std::map<std::string, std::string> clientEnvironment() const;

private:
    // Made with mode 0700, as a runtime folder must be. It goes after the
    // compositor has ended.
    ns::testing::TemporaryFolder m_runtimeFolder{"weston"};
    const std::string m_runtimeDir = m_runtimeFolder.path();
    std::string m_socket;
    pid_t m_pid = -1;
    std::string m_error;
};

}  // namespace hosttest
