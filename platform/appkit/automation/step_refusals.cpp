#include "platform/appkit/automation/step_refusals.h"

#include "platform/appkit/toolkit/open_panel_choice.h"

namespace ns::toolkit::refusal {

namespace {

using Kind = UserStep::Kind;

std::string typeList(const std::vector<std::string>& types) {
    std::string out;
    for (const auto& t : types) out += (out.empty() ? "" : ", ") + t;
    return out;
}

// The panel as a refusal names it once it is showing.
std::string thePanel(FilePanelRequest::Type type) {
    return type == FilePanelRequest::Type::Open ? "the open panel" : "the save panel";
}

}  // namespace

std::string inQuotes(std::string_view text) { return "'" + std::string(text) + "'"; }

bool isControlStep(Kind kind) {
    return kind == Kind::ChooseItem || kind == Kind::Type || kind == Kind::Enter || kind == Kind::Click;
}

std::string sessionWait(std::string_view window) { return "a modal session runs on " + inQuotes(window); }

std::string alertWait(std::string_view message) { return "an alert is showing: \"" + std::string(message) + "\""; }

std::string filePanelWait(FilePanelRequest::Type type) {
    return type == FilePanelRequest::Type::Open ? "an open panel is showing" : "a save panel is showing";
}

UserStepError noStepLeft(std::string_view waitingFor) {
    return UserStepError("the program waits for the user but no step is left (" + std::string(waitingFor) + ")");
}

UserStepError wrongStep(std::string_view showing, const UserStep& step) {
    return UserStepError(std::string(showing) + " but the next step is " + inQuotes(step.description()));
}

UserStepError nothingToAnswer(const UserStep& step) {
    const char* absent = step.kind == Kind::AnswerAlert      ? "no alert is showing"
                         : step.kind == Kind::CancelProgress ? "no progress notice is showing"
                                                             : "no file panel is showing";
    return wrongStep(absent, step);
}

UserStepError noControl(std::string_view control, std::string_view window) {
    return UserStepError("no control named " + inQuotes(control) + " in the window " + inQuotes(window));
}

void checkControlStep(const UserStep& step, const ControlSeen& seen) {
    using Role = ControlSeen::Role;
    const std::string name = inQuotes(step.control);
    switch (step.kind) {
    case Kind::ChooseItem:
        if (seen.role != Role::PopUpButton) throw UserStepError(name + " is not a pop-up button");
        if (!seen.enabled) throw UserStepError(name + " is disabled");
        return;
    case Kind::Type:
    case Kind::Enter:
        if (seen.role != Role::TextField) throw UserStepError(name + " is not a text field");
        if (!seen.enabled) throw UserStepError(name + " is disabled");
        if (!seen.editable) throw UserStepError(name + " is not editable");
        return;
    case Kind::Click:
        if (seen.role != Role::Button) throw UserStepError(name + " is not a button");
        if (!seen.enabled) throw UserStepError(name + " is disabled");
        if (!seen.visible) throw UserStepError(name + " is hidden");
        return;
    default: return;
    }
}

int itemToChoose(const UserStep& step, const std::vector<std::string>& titles) {
    const std::string name = inQuotes(step.control);
    const int count = static_cast<int>(titles.size());
    if (step.index < 0) {
        auto found = std::find(titles.begin(), titles.end(), step.text);
        if (found == titles.end()) throw UserStepError(name + " has no item titled " + inQuotes(step.text));
        return static_cast<int>(found - titles.begin());
    }
    if (step.index >= count)
        throw UserStepError(name + " has no item " + std::to_string(step.index) + " (it has " +
                            std::to_string(count) + ")");
    return step.index;
}

void checkAlertAnswer(int result, const std::vector<int>& offered) {
    if (std::find(offered.begin(), offered.end(), result) != offered.end()) return;
    switch (result) {
    case kAlertAlternateReturn: throw UserStepError("the alert has no alternate button");
    case kAlertOtherReturn: throw UserStepError("the alert has no other button");
    default: throw UserStepError("no button of the alert answers " + std::to_string(result));
    }
}

void checkFilePanelAnswer(const UserStep& step, const FilePanelRequest& request) {
    if (step.result != 1) return;  // cancelled: no path comes back
    const bool open = request.type == FilePanelRequest::Type::Open;
    if (step.paths.empty() || step.paths.front().empty())
        throw UserStepError("answering " + thePanel(request.type) + " with OK needs a path");
    if (open && step.paths.size() > 1 && !request.allowsMultipleSelection)
        throw UserStepError("the open panel allows one choice but the step chooses " +
                            std::to_string(step.paths.size()) + " paths");
    if (!open && step.paths.size() > 1) throw UserStepError("the save panel takes one path");
}

std::optional<std::string> openChoiceRefusal(const FilePanelRequest& request, const std::string& path) {
    switch (openChoiceOf(request, path)) {
        case OpenChoice::Offered:
            return std::nullopt;
        case OpenChoice::NothingThere:
            return "there is nothing at " + inQuotes(path) + " to open";
        case OpenChoice::DirectoryNotChosen:
            return "the open panel cannot choose directories, but " + inQuotes(path) + " is one";
        case OpenChoice::FileNotChosen:
            return "the open panel cannot choose files, but " + inQuotes(path) + " is one";
        case OpenChoice::TypeNotOffered:
            return "the open panel offers only " + typeList(request.types) + " files, not " + inQuotes(path);
    }
    return std::nullopt;
}

void checkOpenChoice(const FilePanelRequest& request, const std::string& path) {
    if (std::optional<std::string> why = openChoiceRefusal(request, path)) throw UserStepError(*why);
}

UserStepError panelDoesNotTake(FilePanelRequest::Type type, std::string_view typed) {
    return UserStepError(thePanel(type) + " does not take " + inQuotes(typed));
}

}  // namespace ns::toolkit::refusal
