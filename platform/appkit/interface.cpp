/*
 * Loads an interface file through the installed toolkit backend and ties its objects to an owner
 * by name. loadNibNamed only turns a bundle resource name into a path; loadInterfaceFile does the
 * rest. On failure both return with just the status set, before any outlet or action is touched.
 */
#include "platform/appkit/interface.h"

#include "platform/foundation/bundle.h"

namespace ns {

InterfaceLoadReport loadNibNamed(std::string_view name, InterfaceOwner& owner, const Bundle& bundle) {
    std::optional<std::string> path = bundle.pathForResource(name, "ui");
    if (!path) {
        InterfaceLoadReport report;
        report.status = failure("no interface file '" + std::string(name) + ".ui' among the resources of " +
                                bundle.bundlePath());
        return report;
    }
    return loadInterfaceFile(*path, owner);
}

InterfaceLoadReport loadInterfaceFile(const std::string& path, InterfaceOwner& owner) {
    InterfaceLoadReport report;
    if (!toolkit::hasBackend()) {
        report.status = failure("no window toolkit is installed");
        return report;
    }
    Result<toolkit::LoadedInterface> result = toolkit::backend().loadInterface(path);
    if (!result) {
        report.status = std::move(result.error);
        return report;
    }
    const toolkit::LoadedInterface& loaded = *result;
    toolkit::noteLoadedInterface(loaded);

    for (const toolkit::InterfaceObject& object : loaded.objects) {
        // An unnamed object fills no outlet but can still have its action connected below.
        if (!object.name.empty()) {
            if (owner.setOutlet(object.name, View(object.view)))
                report.outlets.push_back(object.name);
            else
                report.unknownNames.push_back(object.name);
        }
        if (object.action.empty() || !object.view) continue;
        // A control "okButton" with action "ok:" is reported as "okButton -> ok:", whether or not
        // the owner answers it.
        std::string connection = object.name + " -> " + object.action;
        if (!owner.respondsToAction(object.action)) {
            report.unknownActions.push_back(std::move(connection));
            continue;
        }
        // The control must not keep itself alive through its own handler, and
        // the owner outlives its interface (it holds the references to it).
        std::weak_ptr<toolkit::ViewImpl> weakSender = object.view;
        InterfaceOwner* target = &owner;
        // Copied because the handler runs after this call has returned, when `loaded` and its
        // strings are gone.
        std::string action = object.action;
        // If the control no longer exists, the lock yields null and the action is dropped.
        object.view->setActionHandler([weakSender, target, action] {
            if (auto sender = weakSender.lock()) target->performAction(action, View(sender));
        });
        report.actions.push_back(std::move(connection));
    }
    return report;
}

}  // namespace ns
