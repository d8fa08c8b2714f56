// Runs the real signbox-host as a child process in a private home, the way a
// script or CI drives it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/tests/temporary_folder.h"

namespace hosttest {

struct HostRun {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;
    std::string err;
    /// Lines of standard error that contain `text`.
    int countErrLines(const std::string& text) const;
};

/// A temporary directory that serves as HOME, as the defaults directory and
/// as the data directory, removed with everything in it at the end.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::string& path() const { return m_folder.path(); }
    /// Writes `text` to `<home>/<name>` (mode 0600) and returns its path.
    std::string writeFile(const std::string& name, const std::string& text) const;

private:
    ns::testing::TemporaryFolder m_folder{"host-test"};
};

/// Runs `program` (an absolute path; signbox-host unless given) with `arguments`, with HOME,
/// GNUSTEP_USER_DEFAULTS_DIR and XDG_DATA_HOME inside `home`, no display, and
/// `extraEnvironment` on top. Stdin is empty. A child still running after
/// `timeoutSeconds` is killed (status 128 + SIGKILL). `started`, when given,
/// is told the child's process id as soon as it runs, on the calling thread.
/// With `holdOutput`, standard output is a pipe of 4 KiB that is first read
/// that long after the child began to write to it: a child that prints more
/// waits in its first `print` meanwhile, while its other threads run on.
HostRun runHost(const TemporaryHome& home, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& extraEnvironment = {}, int timeoutSeconds = 120,
                const std::string& program = SIGNBOX_HOST_PROGRAM,
                const std::function<void(int pid)>& started = {},
                std::optional<std::chrono::milliseconds> holdOutput = std::nullopt);

/// Runs the host on `script` (written into the home) with `arguments` before
/// `--script`.
HostRun runScript(const TemporaryHome& home, const std::string& script, std::vector<std::string> arguments = {},
                  const std::map<std::string, std::string>& extraEnvironment = {});

}  // namespace hosttest
