// The user of the headless toolkit: plays queued steps whenever the program
// waits for the user, and refuses, with a UserStepError, every step that a
// person at the screen could not carry out at that moment.
#pragma once

#include <deque>

#include "platform/appkit/headless/headless_backend.h"
#include "platform/appkit/toolkit/backend.h"
#include "platform/appkit/automation/user_step.h"

namespace ns::toolkit::headless {

class HeadlessWindow;

class HeadlessDriver : public UserDriver, public HeadlessUser {
public:
    using UserDriver::enqueue;
    void enqueue(UserStep step) override { m_steps.push_back(std::move(step)); }
    std::size_t pendingSteps() const override { return m_steps.size(); }
    void clear() override { m_steps.clear(); }

    /// Plays steps in the modal session on `window` until `stopped` turns true.
    void playSession(HeadlessWindow& window, const bool& stopped) override;
    /// Plays the steps up to the one that answers the alert; returns its result.
    int answerAlert(const AlertRequest& request) override;
    /// Plays the steps up to the one that answers the file panel.
    FilePanelResponse answerFilePanel(const FilePanelRequest& request) override;
    /// While a progress notice shows: when the next step of the user (after
    /// any callbacks) cancels it, plays the steps up to it and returns true.
    /// Otherwise leaves the queue alone, since the work may end on its own
    /// before the user acts.
    bool takeProgressCancel() override;

private:
    UserStep nextStep(const std::string& waitingFor);
    void operateControl(HeadlessWindow& window, const UserStep& step);

    std::deque<UserStep> m_steps;
};

/// The driver of `backend`, made and installed as its user on first use.
HeadlessDriver& driverOf(HeadlessBackend& backend);

}  // namespace ns::toolkit::headless
