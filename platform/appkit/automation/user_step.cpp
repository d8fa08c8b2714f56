/*
 * Builds the steps that stand for a user's actions and words them for error messages. Each factory
 * sets the kind and the fields that kind needs, leaving the rest at their defaults, so a reader
 * must look at `kind` before it trusts another field. `description` follows the same rule.
 */
#include "platform/appkit/automation/user_step.h"

namespace ns::toolkit {

// `index` counts from 0. It must not be negative, or the step would be taken as a choice by title
// with an empty title.
UserStep UserStep::chooseItem(std::string control, int index) {
    UserStep s;
    s.kind = Kind::ChooseItem;
    s.control = std::move(control);
    s.index = index;
    return s;
}

UserStep UserStep::chooseItemTitled(std::string control, std::string title) {
    UserStep s;
    s.kind = Kind::ChooseItem;
    s.control = std::move(control);
    s.text = std::move(title);
    // Marks a choice by title; both `description` and the headless driver test for an index below
    // 0.
    s.index = -1;
    return s;
}

UserStep UserStep::type(std::string control, std::string text) {
    UserStep s;
    s.kind = Kind::Type;
    s.control = std::move(control);
    s.text = std::move(text);
    return s;
}

UserStep UserStep::enter(std::string control) {
    UserStep s;
    s.kind = Kind::Enter;
    s.control = std::move(control);
    return s;
}

UserStep UserStep::cancelProgress() {
    UserStep s;
    s.kind = Kind::CancelProgress;
    return s;
}

UserStep UserStep::click(std::string control) {
    UserStep s;
    s.kind = Kind::Click;
    s.control = std::move(control);
    return s;
}

UserStep UserStep::answerAlert(int result) {
    UserStep s;
    s.kind = Kind::AnswerAlert;
    s.result = result;
    return s;
}

UserStep UserStep::answerOpenPanel(int result, std::vector<std::string> paths) {
    UserStep s;
    s.kind = Kind::AnswerOpenPanel;
    s.result = result;
    s.paths = std::move(paths);
    return s;
}

UserStep UserStep::answerSavePanel(int result, std::string path) {
    UserStep s;
    s.kind = Kind::AnswerSavePanel;
    s.result = result;
    // An empty path leaves the list empty, so the headless driver refuses the step if its result
    // is 1 and accepts it as a cancel otherwise.
    if (!path.empty()) s.paths.push_back(std::move(path));
    return s;
}

// The callback may be empty: the headless driver then just drops the step.
UserStep UserStep::run(std::function<void()> callback) {
    UserStep s;
    s.kind = Kind::Run;
    s.callback = std::move(callback);
    return s;
}

namespace {

std::string joined(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& p : paths) {
        if (!out.empty()) out += ", ";
        out += p;
    }
    return out;
}

}  // namespace

std::string UserStep::description() const {
    switch (kind) {
    case Kind::ChooseItem:
        // With the control "driver", a choice by title reads "choose 'H2' in driver" and one by
        // index "choose item 2 in driver".
        if (index < 0) return "choose '" + text + "' in " + control;
        return "choose item " + std::to_string(index) + " in " + control;
    // What was typed stays out: it may be a password, and descriptions end up
    // in error messages.
    case Kind::Type: return "type into " + control;
    case Kind::Enter: return "enter " + control;
    case Kind::Click: return "click " + control;
    case Kind::AnswerAlert: return "answer alert with " + std::to_string(result);
    case Kind::AnswerOpenPanel: {
        std::string d = "answer open panel with " + std::to_string(result);
        // Result 1 with two paths reads "answer open panel with 1 (a.jar, b.jar)"; without paths
        // the brackets are left out.
        if (!paths.empty()) d += " (" + joined(paths) + ")";
        return d;
    }
    case Kind::AnswerSavePanel: {
        std::string d = "answer save panel with " + std::to_string(result);
        if (!paths.empty()) d += " (" + paths.front() + ")";
        return d;
    }
    case Kind::CancelProgress: return "cancel the progress notice";
    case Kind::Run: return "run a callback";
    }
    // Reached only when `kind` holds a value that no case above names.
    return "an unknown step";
}

}  // namespace ns::toolkit
