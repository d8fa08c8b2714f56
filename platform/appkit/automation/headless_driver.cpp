#include "platform/appkit/automation/headless_driver.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/appkit/headless/headless_views.h"

namespace ns::toolkit::headless {

namespace {

using Kind = UserStep::Kind;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

bool isControlStep(Kind k) { return k == Kind::ChooseItem || k == Kind::Type || k == Kind::Enter || k == Kind::Click; }

std::string lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A path as the panel would hand it back: absolute, relative names taken
// from the directory the panel was showing.
std::string absolutePath(const std::string& path, const std::optional<std::string>& directory) {
    std::filesystem::path p(path);
    if (p.is_absolute()) return p.lexically_normal().string();
    std::filesystem::path base = directory && !directory->empty() ? std::filesystem::path(*directory)
                                                                  : std::filesystem::current_path();
    return (base / p).lexically_normal().string();
}

std::string typeList(const std::vector<std::string>& types) {
    std::string out;
    for (const auto& t : types) out += (out.empty() ? "" : ", ") + t;
    return out;
}

void checkOpenChoice(const FilePanelRequest& request, const std::string& path) {
    std::error_code ec;
    // An open panel lists only what is there: a person cannot choose a file
    // that does not exist.
    if (!std::filesystem::exists(path, ec))
        throw UserStepError("there is nothing at " + quoted(path) + " to open");
    if (std::filesystem::is_directory(path, ec)) {
        if (!request.canChooseDirectories)
            throw UserStepError("the open panel cannot choose directories, but " + quoted(path) + " is one");
        return;
    }
    if (!request.canChooseFiles)
        throw UserStepError("the open panel cannot choose files, but " + quoted(path) + " is one");
    if (request.types.empty()) return;
    std::string ext = std::filesystem::path(path).extension().string();
    std::string type = ext.empty() ? std::string() : lowercase(ext.substr(1));
    for (const auto& t : request.types)
        if (lowercase(t) == type) return;
    throw UserStepError("the open panel offers only " + typeList(request.types) + " files, not " + quoted(path));
}

// Enter in a field without an action of its own goes on to the window,
// which presses its default button when that can be pressed.
void pressDefaultButton(const HeadlessWindow& window) {
    for (const auto& control : window.controls()) {
        auto button = std::dynamic_pointer_cast<HeadlessButton>(control);
        if (button && button->isDefault()) {
            if (button->isEnabled()) button->sendAction();
            return;
        }
    }
}

}  // namespace

HeadlessDriver& driverOf(HeadlessBackend& backend) {
    if (auto* driver = dynamic_cast<HeadlessDriver*>(backend.user())) return *driver;
    auto made = std::make_unique<HeadlessDriver>();
    HeadlessDriver& driver = *made;
    backend.setUser(std::move(made));
    return driver;
}

UserStep HeadlessDriver::nextStep(const std::string& waitingFor) {
    if (m_steps.empty()) throw UserStepError("the program waits for the user but no step is left (" + waitingFor + ")");
    UserStep step = std::move(m_steps.front());
    m_steps.pop_front();
    return step;
}

bool HeadlessDriver::takeProgressCancel() {
    std::size_t next = 0;
    while (next < m_steps.size() && m_steps[next].kind == Kind::Run) ++next;
    if (next == m_steps.size() || m_steps[next].kind != Kind::CancelProgress) return false;
    for (std::size_t i = 0; i <= next; ++i) {
        UserStep step = std::move(m_steps.front());
        m_steps.pop_front();
        if (step.kind == Kind::Run && step.callback) step.callback();
    }
    return true;
}

void HeadlessDriver::playSession(HeadlessWindow& window, const bool& stopped) {
    while (!stopped) {
        UserStep step = nextStep("a modal session runs on " + quoted(window.name()));
        if (step.kind == Kind::Run) {
            if (step.callback) step.callback();
        } else if (isControlStep(step.kind)) {
            operateControl(window, step);
        } else {
            std::string what = step.kind == Kind::AnswerAlert      ? "no alert"
                               : step.kind == Kind::CancelProgress ? "no progress notice"
                                                                   : "no file panel";
            throw UserStepError(what + " is showing but the next step is " + quoted(step.description()));
        }
    }
}

void HeadlessDriver::operateControl(HeadlessWindow& window, const UserStep& step) {
    std::shared_ptr<HeadlessView> control = window.controlNamed(step.control);
    if (!control)
        throw UserStepError("no control named " + quoted(step.control) + " in the window " + quoted(window.name()));
    const std::string name = quoted(step.control);

    switch (step.kind) {
    case Kind::ChooseItem: {
        auto popup = std::dynamic_pointer_cast<HeadlessPopUpButton>(control);
        if (!popup) throw UserStepError(name + " is not a pop-up button");
        if (!popup->isEnabled()) throw UserStepError(name + " is disabled");
        int index = step.index;
        if (index < 0) {
            for (int i = 0; i < popup->numberOfItems() && index < 0; ++i)
                if (popup->itemTitleAtIndex(i) == step.text) index = i;
            if (index < 0) throw UserStepError(name + " has no item titled " + quoted(step.text));
        } else if (index >= popup->numberOfItems()) {
            throw UserStepError(name + " has no item " + std::to_string(index) + " (it has " +
                                std::to_string(popup->numberOfItems()) + ")");
        }
        popup->selectItemAtIndex(index);
        popup->sendAction();
        return;
    }
    case Kind::Type:
    case Kind::Enter: {
        auto field = std::dynamic_pointer_cast<HeadlessTextField>(control);
        if (!field) throw UserStepError(name + " is not a text field");
        if (!field->isEnabled()) throw UserStepError(name + " is disabled");
        if (!field->isEditable()) throw UserStepError(name + " is not editable");
        if (step.kind == Kind::Type) {
            field->typeText(step.text);
        } else {
            field->takeFocus();
            if (field->hasActionHandler())
                field->sendAction();
            else
                pressDefaultButton(window);
        }
        return;
    }
    case Kind::Click: {
        auto button = std::dynamic_pointer_cast<HeadlessButton>(control);
        if (!button) throw UserStepError(name + " is not a button");
        if (!button->isEnabled()) throw UserStepError(name + " is disabled");
        button->sendAction();
        return;
    }
    default: return;
    }
}

int HeadlessDriver::answerAlert(const AlertRequest& request) {
    const std::string showing = "an alert is showing: \"" + request.message + "\"";
    for (;;) {
        UserStep step = nextStep(showing);
        if (step.kind == Kind::Run) {
            if (step.callback) step.callback();
            continue;
        }
        if (step.kind != Kind::AnswerAlert)
            throw UserStepError("an alert is showing but the next step is " + quoted(step.description()));
        switch (step.result) {
        case kAlertDefaultReturn: return step.result;  // there is always a default button
        case kAlertAlternateReturn:
            if (!request.alternateButton) throw UserStepError("the alert has no alternate button");
            return step.result;
        case kAlertOtherReturn:
            if (!request.otherButton) throw UserStepError("the alert has no other button");
            return step.result;
        default: throw UserStepError("no button of an alert answers " + std::to_string(step.result));
        }
    }
}

FilePanelResponse HeadlessDriver::answerFilePanel(const FilePanelRequest& request) {
    const bool open = request.type == FilePanelRequest::Type::Open;
    const std::string panel = open ? "an open panel" : "a save panel";
    const Kind answer = open ? Kind::AnswerOpenPanel : Kind::AnswerSavePanel;
    for (;;) {
        UserStep step = nextStep(panel + " is showing");
        if (step.kind == Kind::Run) {
            if (step.callback) step.callback();
            continue;
        }
        if (step.kind != answer)
            throw UserStepError(panel + " is showing but the next step is " + quoted(step.description()));

        FilePanelResponse response;
        response.result = step.result;
        if (step.result != 1) return response;  // cancelled: no path comes back
        if (step.paths.empty() || step.paths.front().empty())
            throw UserStepError("answering " + panel + " with OK needs a path");
        if (open && step.paths.size() > 1 && !request.allowsMultipleSelection)
            throw UserStepError("the open panel allows one choice but the step chooses " +
                                std::to_string(step.paths.size()) + " paths");
        if (!open && step.paths.size() > 1) throw UserStepError("a save panel takes one path");
        for (const auto& p : step.paths) {
            std::string path = absolutePath(p, request.directory);
            if (open) checkOpenChoice(request, path);
            response.paths.push_back(std::move(path));
        }
        return response;
    }
}

}  // namespace ns::toolkit::headless
