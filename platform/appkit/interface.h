// Loading an interface file with an owner: the owner's references are filled
// by name and each control's action is connected to the owner by name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/view.h"
#include "platform/result/result.h"

namespace ns {

class Bundle;

/// An object that interface files can be loaded for.
class InterfaceOwner {
public:
    virtual ~InterfaceOwner() = default;
    /// Fills the reference named `name`; false when the owner has none by that name.
    virtual bool setOutlet(std::string_view name, const View& view) = 0;
    /// Whether the owner answers the action (`"selectLoginTemplate:"`).
    virtual bool respondsToAction(std::string_view action) const = 0;
    /// Performs the action, with the control that sent it.
    virtual void performAction(std::string_view action, const View& sender) = 0;
};

/// What a load connected, for diagnostics and for tests of interface files.
/// The lists are what the load did, and are empty when it failed; `status`
/// says whether the file could be loaded at all, and why not.
struct InterfaceLoadReport {
    Result<void> status;
    std::vector<std::string> outlets;         // names filled on the owner
    std::vector<std::string> unknownNames;    // named objects the owner has no reference for
    std::vector<std::string> actions;         // "control -> action:" connected
    std::vector<std::string> unknownActions;  // actions the owner does not answer
};

/// Loads `<name>.ui` from the bundle's resources (`loadNibNamed:owner:`).
InterfaceLoadReport loadNibNamed(std::string_view name, InterfaceOwner& owner, const Bundle& bundle);
/// Loads an interface file by path.
InterfaceLoadReport loadInterfaceFile(const std::string& path, InterfaceOwner& owner);

}  // namespace ns
