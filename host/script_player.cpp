#include "host/script_player.h"

#include "host/output_writing.h"
#include "host/panel_state.h"

namespace host {

using ns::toolkit::UserStep;

ScriptPlayer::ScriptPlayer(ns::toolkit::Backend& backend, ns::toolkit::UserDriver& driver,
                           std::vector<ScriptStep> steps, std::string scriptName, RunOutput& out)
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

void ScriptPlayer::print() const { m_out.printState(panelState(m_backend)); }

namespace {

// What the drivers say when no step is left, and the wait they name after it.
constexpr std::string_view kNoStepLeft = "the program waits for the user but no step is left ";

}  // namespace

std::string ScriptPlayer::at(const ScriptStep& step) const {
    return m_name + ":" + std::to_string(step.line) + ":" + std::to_string(step.column) + ": ";
}

std::string ScriptPlayer::failureMessage(const ns::toolkit::UserStepError& error) const {
    if (!m_current || *m_current >= m_steps.size()) {
        // The script's end is the cause; the driver's words would say it twice.
        std::string_view why = error.what();
        if (why.starts_with(kNoStepLeft)) why.remove_prefix(kNoStepLeft.size());
        return m_name + ": the script ended while the program waits for the user " + std::string(why);
    }
    const ScriptStep& step = m_steps[*m_current];
    return at(step) + "cannot " + step.text + ": " + error.what();
}

std::optional<std::string> ScriptPlayer::finish() {
    std::size_t next = m_current ? *m_current + 1 : 0;
    m_driver.clear();
    for (std::size_t i = next; i < m_steps.size(); ++i) {
        if (m_steps[i].kind != ScriptStep::Kind::Print)
            return at(m_steps[i]) + "the panel's run ended before the step '" + m_steps[i].text + "'";
    }
    for (std::size_t i = next; i < m_steps.size(); ++i) print();
    m_current = m_steps.size();
    return std::nullopt;
}

}  // namespace host
