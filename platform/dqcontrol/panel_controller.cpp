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
    state().panelClasses[std::move(adaptorName)] = std::move(panelClassName);
}

std::string PanelController::panelClassNameForAdaptorName(std::string_view adaptorName) const {
    std::lock_guard lock(state().mutex);
    auto it = state().panelClasses.find(adaptorName);
    return it == state().panelClasses.end() ? std::string() : it->second;
}

Signbox* PanelController::panelForAdaptor(const Adaptor& adaptor, std::string* error) {
    std::string className = panelClassNameForAdaptorName(adaptor.adaptorName());
    if (className.empty()) {
        if (error) *error = "no panel class serves " + adaptor.adaptorName() + " adaptors";
        return nullptr;
    }
    return panelOfClass(className, error);
}

Signbox* PanelController::panelOfClass(std::string_view className, std::string* error) {
    {
        std::lock_guard lock(state().mutex);
        auto it = state().panels.find(className);
        if (it != state().panels.end()) return dynamic_cast<Signbox*>(it->second.get());
    }
    const ns::Class* cls = ns::ClassRegistry::classNamed(className);
    if (!cls) {
        if (error) *error = "no class named " + std::string(className) + " is loaded";
        return nullptr;
    }
    if (!cls->isSubclassOf("DQSignbox")) {
        if (error) *error = "class " + std::string(className) + " is not a panel class";
        return nullptr;
    }
    std::unique_ptr<ns::Object> object = cls->create();
    auto* panel = dynamic_cast<Signbox*>(object.get());
    if (!panel) {
        if (error) *error = "class " + std::string(className) + " could not be created";
        return nullptr;
    }
    std::lock_guard lock(state().mutex);
    state().panels.emplace(std::string(className), std::move(object));
    return panel;
}

}  // namespace dq
