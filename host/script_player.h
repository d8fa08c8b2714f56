// Plays a parsed script through the headless toolkit's driver, keeping track
// of which line is playing so that a refused step is reported by its line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/script.h"
#include "platform/appkit/headless/headless_backend.h"
#include "platform/appkit/toolkit/user_step.h"

namespace host {

class ScriptPlayer {
public:
    /// `scriptName` prefixes messages; `out` receives what `print` steps print.
    ScriptPlayer(ns::toolkit::headless::HeadlessBackend& backend, std::vector<ScriptStep> steps,
                 std::string scriptName, std::FILE* out);

    /// Queues every step on the driver, to be played whenever the program
    /// waits for the user.
    void start();

    /// The message for a step the driver refused, naming the script line.
    std::string failureMessage(const ns::toolkit::UserStepError& error) const;

    /// Called once the panel's run returned: plays the `print` steps left
    /// after the last step played. Steps of the user left over mean the
    /// script does not fit the run; that is returned as an error message.
    /// A `print` that cannot write raises OutputError, here and while the
    /// panel runs.
    std::optional<std::string> finish();

private:
    void print() const;

    ns::toolkit::headless::HeadlessBackend& m_backend;
    std::vector<ScriptStep> m_steps;
    std::string m_name;
    std::FILE* m_out;
    // Index of the step now playing; m_steps.size() once the script ran out.
    std::optional<std::size_t> m_current;
};

}  // namespace host
