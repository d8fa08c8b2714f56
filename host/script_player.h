// Plays a parsed script through a toolkit's driver, keeping track of which
// line is playing so that a refused step is reported by its line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/run_output.h"
#include "host/script.h"
#include "platform/appkit/toolkit/backend.h"
#include "platform/appkit/automation/user_step.h"

namespace host {

class ScriptPlayer {
public:
    /// `scriptName` prefixes messages; `out` receives what `print` steps print.
    /// `driver` plays the steps on `backend`'s windows.
    ScriptPlayer(ns::toolkit::Backend& backend, ns::toolkit::UserDriver& driver, std::vector<ScriptStep> steps,
                 std::string scriptName, RunOutput& out);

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
    // "FILE:LINE:COLUMN: " of a step.
    std::string at(const ScriptStep& step) const;

    ns::toolkit::Backend& m_backend;
    ns::toolkit::UserDriver& m_driver;
    std::vector<ScriptStep> m_steps;
    std::string m_name;
    RunOutput& m_out;
    // Index of the step now playing; m_steps.size() once the script ran out.
    std::optional<std::size_t> m_current;
};

}  // namespace host
