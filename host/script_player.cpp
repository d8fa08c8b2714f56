/*
 * Feeds the parsed steps to the toolkit's driver and maps what happens back to script lines. start
 * queues a marker before each step, and the markers write m_current; failureMessage and finish
 * read it to tell how far the script came. The queued functions capture this, so the player must
 * stay alive and in place while they can still run.
 */
#include "host/script_player.h"

#include "host/output_writing.h"
#include "host/panel_state.h"

namespace host {

using ns::toolkit::UserStep;

ScriptPlayer::ScriptPlayer(ns::toolkit::Backend& backend, ns::toolkit::UserDriver& driver,
                           std::vector<ScriptStep> steps, std::string scriptName, std::FILE* out)
    : m_backend(backend), m_driver(driver), m_steps(std::move(steps)), m_name(std::move(scriptName)), m_out(out) {}

void ScriptPlayer::start() {
    auto& driver = m_driver;
    driver.clear();
    // Before each step a marker records which one plays. The driver plays
    // markers wherever the program waits (a session, an alert, a panel), so
    // the index always names the step the driver took last.
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        driver.enqueue(UserStep::run([this, i] { m_current = i; }));
        if (m_steps[i].kind == ScriptStep::Kind::Print)
            driver.enqueue(UserStep::run([this] { print(); }));
        else
            driver.enqueue(m_steps[i].step);
    }
    // The last marker sets an index past the end, which failureMessage reads as a script that has
    // run out.
    driver.enqueue(UserStep::run([this] { m_current = m_steps.size(); }));
}

void ScriptPlayer::print() const {
    if (auto failure = writeAll(m_out, panelStateText(m_backend)))
        throw OutputError("cannot print the panel's state: " + *failure);
}

std::string ScriptPlayer::failureMessage(const ns::toolkit::UserStepError& error) const {
    if (!m_current || *m_current >= m_steps.size())
        return m_name + ": the script ended but the program still waits for the user: " + error.what();
    const ScriptStep& step = m_steps[*m_current];
    return m_name + ":" + std::to_string(step.line) + ": cannot " + step.text + ": " + error.what();
}

std::optional<std::string> ScriptPlayer::finish() {
    // If no marker has run, everything is left over and the count starts at 0. After the last
    // marker this is past the end, and both loops below do nothing.
    std::size_t next = m_current ? *m_current + 1 : 0;
    m_driver.clear();
    // All leftovers are checked before anything is printed, so a leftover user step prevents even
    // the print steps ahead of it.
    for (std::size_t i = next; i < m_steps.size(); ++i) {
        if (m_steps[i].kind != ScriptStep::Kind::Print)
            return m_name + ":" + std::to_string(m_steps[i].line) + ": the panel's run ended before the step '" +
                   m_steps[i].text + "'";
    }
    for (std::size_t i = next; i < m_steps.size(); ++i) print();
    m_current = m_steps.size();
    return std::nullopt;
}

}  // namespace host
