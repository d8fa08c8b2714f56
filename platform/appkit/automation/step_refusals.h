// The rules by which a driver refuses a user's step, and the words it says
// them in. Each driver finds out what its toolkit shows (which wait the
// program is in, what the control under a step's name is, which buttons an
// alert has); what that means for the step, and how a refusal reads, is
// decided here, once, so that a script refused on one toolkit is refused on
// every other in the same words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/automation/user_step.h"
#include "platform/appkit/toolkit/backend.h"

namespace ns::toolkit::refusal {

/// A name or path as the refusals show it: 'jdbcPanel'.
std::string inQuotes(std::string_view text);

/// Whether the step operates a control of the window in the modal session,
/// rather than answering a dialog or calling back.
bool isControlStep(UserStep::Kind kind);

// What the program waits in, as the refusals name it.
/// "a modal session runs on 'jdbcPanel'"
std::string sessionWait(std::string_view window);
/// "an alert is showing: "Sure?"" (the alert's message, which names it best)
std::string alertWait(std::string_view message);
/// "an open panel is showing", "a save panel is showing"
std::string filePanelWait(FilePanelRequest::Type type);

/// The program waits in `waitingFor` and the queue is empty.
UserStepError noStepLeft(std::string_view waitingFor);
/// The program waits in `showing` and the next step belongs to another wait.
UserStepError wrongStep(std::string_view showing, const UserStep& step);
/// A modal session runs and the next step answers a dialog or cancels a
/// notice that is not showing.
UserStepError nothingToAnswer(const UserStep& step);

// ---------------------------------------------------------------------------
// Controls

/// What a driver found under the name of a control step.
struct ControlSeen {
    enum class Role { PopUpButton, TextField, Button, Other };
    Role role = Role::Other;
    bool enabled = true;
    bool editable = true;  // a text field; a label is a text field that is not editable
    bool visible = true;   // a button a person can see, and so click
};

/// No control of the name in the window of the modal session.
UserStepError noControl(std::string_view control, std::string_view window);
/// Throws unless a person could take `step` on the control as it is seen:
/// of the role the step needs, enabled, editable for typing and Enter,
/// visible for a click.
void checkControlStep(const UserStep& step, const ControlSeen& seen);
/// The index of the item a ChooseItem step takes from a pop-up holding
/// `titles`; throws when it holds no such item.
int itemToChoose(const UserStep& step, const std::vector<std::string>& titles);

// ---------------------------------------------------------------------------
// Alerts and file panels

/// Throws unless one of the alert's buttons answers `result`; `offered`
/// holds the result of each button it has.
void checkAlertAnswer(int result, const std::vector<int>& offered);

/// Throws when an OK answer to the panel of `request` names no path, or more
/// paths than the panel takes. A cancel answer takes no path and passes.
void checkFilePanelAnswer(const UserStep& step, const FilePanelRequest& request);
/// Why the open panel of `request` does not offer `path` (absolute, as the
/// panel would hand it back), or nothing when it does: a person can choose
/// only what is there, of a kind and type the panel lists.
std::optional<std::string> openChoiceRefusal(const FilePanelRequest& request, const std::string& path);
/// Throws when the open panel of `request` does not offer `path`.
void checkOpenChoice(const FilePanelRequest& request, const std::string& path);
/// The panel would not take what was typed into it, for a reason of the
/// toolkit's own.
UserStepError panelDoesNotTake(FilePanelRequest::Type type, std::string_view typed);

}  // namespace ns::toolkit::refusal
