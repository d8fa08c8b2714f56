// The toolkits a host can offer, as data: their names, what each needs, and
// which module holds each. A host asks here instead of naming any of them,
// so that another toolkit is one more module and one more entry.
#pragma once

#include <span>
#include <string_view>

namespace ns::toolkit {

/// What a toolkit needs before a run can use it.
enum class ToolkitNeed {
    /// A display its windows open on, where a person works them.
    Display,
    /// A script that plays the user, because nobody can see its windows.
    Script,
};

struct KnownToolkit {
    /// The name a host's user gives (`--toolkit NAME`) and that the toolkit
    /// registers itself under (toolkit_registry.h).
    std::string_view name;
    /// The name in messages: "cannot start the <title> toolkit".
    std::string_view title;
    ToolkitNeed need;
    /// The module that registers the toolkit, a bundle of that name in the
    /// host's module folder; empty when the host links the toolkit itself.
    std::string_view module;
    /// The module that registers its automation, loaded only for a script;
    /// empty when the host links that too.
    std::string_view automationModule;
    /// An environment variable that, when set, picks a platform of the
    /// toolkit's own that needs no display (such as an offscreen one); empty
    /// when there is none.
    std::string_view displayFreePlatformVariable;
};

/// Every toolkit, in the order a host offers them. A host with a display
/// uses the first that needs one; a host with a script, the first that needs
/// a script.
std::span<const KnownToolkit> knownToolkits();

/// Null when no toolkit has that name.
const KnownToolkit* knownToolkitNamed(std::string_view name);

/// The first toolkit with that need; null when there is none.
const KnownToolkit* firstToolkitThatNeeds(ToolkitNeed need);

}  // namespace ns::toolkit
