/*
 * Maps adaptor names to panel class names and hands out one shared panel per class. A lookup goes
 * from adaptor to class name, then to a stored panel or a newly created one. Both maps sit behind
 * one mutex, which is released while a panel is being created.
 */
#include "platform/dqcontrol/panel_controller.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/runtime/class.h"

namespace dq {

namespace {
struct State {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> panelClasses;
    std::map<std::string, std::unique_ptr<ns::Object>, std::less<>> panels;
};
// Never deleted, so the mutex and maps stay usable by code that runs during process exit.
State& state() {
    static State* s = new State;
    return *s;
}
}  // namespace

PanelController& PanelController::shared() {
    static PanelController controller;
    return controller;
}

void PanelController::declarePanelClass(std::string adaptorName, std::string panelClassName) {
    std::lock_guard lock(state().mutex);
    // A second declaration for the same adaptor name replaces the first; panels already made stay.
    state().panelClasses[std::move(adaptorName)] = std::move(panelClassName);
}

std::string PanelController::panelClassNameForAdaptorName(std::string_view adaptorName) const {
    std::lock_guard lock(state().mutex);
    auto it = state().panelClasses.find(adaptorName);
    return it == state().panelClasses.end() ? std::string() : it->second;
}

ns::Result<Signbox*> PanelController::panelForAdaptor(const Adaptor& adaptor) {
    // This call takes and releases the mutex itself; holding it here would deadlock, since
    // std::mutex is not recursive.
    std::string className = panelClassNameForAdaptorName(adaptor.adaptorName());
    if (className.empty())
        return ns::failure("no panel class serves " + adaptor.adaptorName() + " adaptors");
    return panelOfClass(className);
}

ns::Result<Signbox*> PanelController::panelOfClass(std::string_view className) {
    {
        std::lock_guard lock(state().mutex);
        auto it = state().panels.find(className);
        // Not null, since only objects that passed the cast below are stored.
        if (it != state().panels.end()) return dynamic_cast<Signbox*>(it->second.get());
    }
    const ns::Class* cls = ns::ClassRegistry::classNamed(className);
    if (!cls)
        return ns::failure("no class named " + std::string(className) + " is loaded");
    // Tested before create, so no object of an unrelated class is made.
    if (!cls->isSubclassOf("DQSignbox"))
        return ns::failure("class " + std::string(className) + " is not a panel class");
    std::unique_ptr<ns::Object> object = cls->create();
    auto* panel = dynamic_cast<Signbox*>(object.get());
    if (!panel)
        return ns::failure("class " + std::string(className) + " could not be created");
    // Another thread may have made the panel meanwhile; its panel is the one
    // kept, and this one goes, so the caller must get the kept one.
    std::lock_guard lock(state().mutex);
    // If two threads both make "X", the second emplace changes nothing and returns the first
    // thread's entry.
    auto kept = state().panels.emplace(std::string(className), std::move(object)).first;
    return dynamic_cast<Signbox*>(kept->second.get());
}

}  // namespace dq
