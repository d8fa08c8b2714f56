#include "platform/appkit/automation/headless_driver.h"

#include <filesystem>

#include "platform/appkit/automation/step_refusals.h"
#include "platform/appkit/headless/headless_views.h"

namespace ns::toolkit::headless {

namespace {

using Kind = UserStep::Kind;

// A path as the panel would hand it back: absolute, relative names taken
// from the directory the panel was showing.
std::string absolutePath(const std::string& path, const std::optional<std::string>& directory) {
    // The work is done on the text alone: links are not resolved and the file need not exist. With
    // the directory "/data", "sub/../a.jar" becomes "/data/a.jar".
    std::filesystem::path p(path);
    if (p.is_absolute()) return p.lexically_normal().string();
    std::filesystem::path base = directory && !directory->empty() ? std::filesystem::path(*directory)
                                                                  : std::filesystem::current_path();
    return (base / p).lexically_normal().string();
}

// What a person sees of `control`, as the refusal rules need it.
refusal::ControlSeen seen(const HeadlessView& control) {
    using Role = refusal::ControlSeen::Role;
    refusal::ControlSeen what;
    what.enabled = control.isEnabled();
    if (dynamic_cast<const HeadlessPopUpButton*>(&control)) {
        what.role = Role::PopUpButton;
    } else if (auto* field = dynamic_cast<const HeadlessTextField*>(&control)) {
        what.role = Role::TextField;
        what.editable = field->isEditable();
    } else if (dynamic_cast<const HeadlessButton*>(&control)) {
        what.role = Role::Button;
    }
    return what;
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
    // The cast yields null both when there is no user and when the user is of another class; in
    // either case a new driver is installed.
    if (auto* driver = dynamic_cast<HeadlessDriver*>(backend.user())) return *driver;
    auto made = std::make_unique<HeadlessDriver>();
    HeadlessDriver& driver = *made;
    backend.setUser(std::move(made));
    return driver;
}

UserStep HeadlessDriver::nextStep(const std::string& waitingFor) {
    if (m_steps.empty()) throw refusal::noStepLeft(waitingFor);
    UserStep step = std::move(m_steps.front());
    m_steps.pop_front();
    return step;
}

bool HeadlessDriver::takeProgressCancel() {
    // Looks past callbacks without running them. For Run, Run, CancelProgress `next` ends at 2 and
    // the loop below takes three steps; for Run, Click the answer is false and both stay queued.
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
        UserStep step = nextStep(refusal::sessionWait(window.name()));
        if (step.kind == Kind::Run) {
            if (step.callback) step.callback();
        } else if (refusal::isControlStep(step.kind)) {
            operateControl(window, step);
        } else {
            throw refusal::nothingToAnswer(step);
        }
    }
}

void HeadlessDriver::operateControl(HeadlessWindow& window, const UserStep& step) {
    std::shared_ptr<HeadlessView> control = window.controlNamed(step.control);
    if (!control) throw refusal::noControl(step.control, window.name());
    refusal::checkControlStep(step, seen(*control));
    // The rules have taken the control's role for the step: the casts below
    // find what the step needs.

    switch (step.kind) {
    case Kind::ChooseItem: {
        auto popup = std::dynamic_pointer_cast<HeadlessPopUpButton>(control);
        std::vector<std::string> titles;
        for (int i = 0; i < popup->numberOfItems(); ++i) titles.push_back(popup->itemTitleAtIndex(i));
        popup->selectItemAtIndex(refusal::itemToChoose(step, titles));
        popup->sendAction();
        return;
    }
    case Kind::Type:
    case Kind::Enter: {
        auto field = std::dynamic_pointer_cast<HeadlessTextField>(control);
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
    case Kind::Click: std::dynamic_pointer_cast<HeadlessButton>(control)->sendAction(); return;
    default: return;
    }
}

int HeadlessDriver::answerAlert(const AlertRequest& request) {
    const std::string showing = refusal::alertWait(request.message);
    for (;;) {
        UserStep step = nextStep(showing);
        if (step.kind == Kind::Run) {
            if (step.callback) step.callback();
            continue;
        }
        if (step.kind != Kind::AnswerAlert) throw refusal::wrongStep(showing, step);
        // There is always a default button.
        std::vector<int> offered{kAlertDefaultReturn};
        if (request.alternateButton) offered.push_back(kAlertAlternateReturn);
        if (request.otherButton) offered.push_back(kAlertOtherReturn);
        refusal::checkAlertAnswer(step.result, offered);
        return step.result;
    }
}

FilePanelResponse HeadlessDriver::answerFilePanel(const FilePanelRequest& request) {
    const bool open = request.type == FilePanelRequest::Type::Open;
    const std::string showing = refusal::filePanelWait(request.type);
    const Kind answer = open ? Kind::AnswerOpenPanel : Kind::AnswerSavePanel;
    for (;;) {
        UserStep step = nextStep(showing);
        if (step.kind == Kind::Run) {
            if (step.callback) step.callback();
            continue;
        }
        if (step.kind != answer) throw refusal::wrongStep(showing, step);
        refusal::checkFilePanelAnswer(step, request);

        FilePanelResponse response;
        response.result = step.result;
        if (step.result != 1) return response;  // cancelled: no path comes back
        for (const auto& p : step.paths) {
            std::string path = absolutePath(p, request.directory);
            if (open) refusal::checkOpenChoice(request, path);
            response.paths.push_back(std::move(path));
        }
        return response;
    }
}

}  // namespace ns::toolkit::headless
