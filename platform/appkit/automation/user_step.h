// Steps of a user, played by a backend's driver inside modal sessions: tests,
// the toolkit contract suite and the host's scripted mode drive the panel
// through them, as a person would.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ns::toolkit {

struct UserStep {
    enum class Kind {
        ChooseItem,       // choose a pop-up item by index or title (sends its action)
        Type,             // replace a text field's text, as typing does (no action)
        Enter,            // press Enter in a text field (sends its action)
        Click,            // click a button (sends its action); a disabled one cannot be clicked
        AnswerAlert,      // answer the alert now showing with `result`
        AnswerOpenPanel,  // answer the open panel now showing with `result` and `paths`
        AnswerSavePanel,  // answer the save panel now showing with `result` and `paths[0]`
        CancelProgress,   // cancel the long work whose progress notice is showing
        Run,              // run `callback` at this point (inspect state, stop a session)
    };
    Kind kind = Kind::Run;
    std::string control;  // object name in the interface file
    std::string text;     // Type: the text; ChooseItem: the title when index < 0
    int index = -1;       // ChooseItem
    int result = 0;       // Answer*
    std::vector<std::string> paths;
    std::function<void()> callback;

    static UserStep chooseItem(std::string control, int index);
    static UserStep chooseItemTitled(std::string control, std::string title);
    static UserStep type(std::string control, std::string text);
    static UserStep enter(std::string control);
    static UserStep click(std::string control);
    static UserStep answerAlert(int result);
    static UserStep answerOpenPanel(int result, std::vector<std::string> paths = {});
    static UserStep answerSavePanel(int result, std::string path = {});
    static UserStep cancelProgress();
    static UserStep run(std::function<void()> callback);

    /// "click newButton", for messages.
    std::string description() const;
};

/// A step that cannot be carried out: no such control, a disabled button, no
/// alert to answer, or no step left while the program waits for the user.
class UserStepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Plays queued steps whenever the program waits for the user.
class UserDriver {
public:
    virtual ~UserDriver() = default;
    virtual void enqueue(UserStep step) = 0;
    void enqueue(std::vector<UserStep> steps) {
        for (auto& s : steps) enqueue(std::move(s));
    }
    virtual std::size_t pendingSteps() const = 0;
    virtual void clear() = 0;
};

}  // namespace ns::toolkit
