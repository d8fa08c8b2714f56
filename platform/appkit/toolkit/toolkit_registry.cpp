/*
 * Keeps the toolkits and their automations in two process-wide lists, searched by name, with one
 * mutex around every registration and lookup.
 */
#include "platform/appkit/toolkit/toolkit_registry.h"

#include <mutex>
#include <vector>

namespace ns::toolkit {

namespace {

struct Registry {
    std::mutex mutex;
    // Entries never move once made: callers keep pointers to them.
    std::vector<std::unique_ptr<ToolkitKind>> kinds;
    std::vector<std::unique_ptr<ToolkitAutomation>> automations;
};

// Made on first use, so that static initialisers in other files can register whatever order they
// run in.
Registry& registry() {
    static Registry r;
    return r;
}

// The first entry of a name wins; a later one is dropped silently. The caller holds the lock.
template <typename T>
void add(std::vector<std::unique_ptr<T>>& list, T entry) {
    for (const auto& existing : list)
        if (existing->name == entry.name) return;
    list.push_back(std::make_unique<T>(std::move(entry)));
}

// The pointer outlives the caller's lock, since entries are never removed. Null when the name is
// unknown.
template <typename T>
const T* find(const std::vector<std::unique_ptr<T>>& list, std::string_view name) {
    for (const auto& existing : list)
        if (existing->name == name) return existing.get();
    return nullptr;
}

}  // namespace

void registerToolkit(ToolkitKind kind) {
    std::lock_guard lock(registry().mutex);
    add(registry().kinds, std::move(kind));
}

void registerToolkitAutomation(ToolkitAutomation automation) {
    std::lock_guard lock(registry().mutex);
    add(registry().automations, std::move(automation));
}

const ToolkitKind* toolkitNamed(std::string_view name) {
    std::lock_guard lock(registry().mutex);
    return find(registry().kinds, name);
}

const ToolkitAutomation* toolkitAutomationNamed(std::string_view name) {
    std::lock_guard lock(registry().mutex);
    return find(registry().automations, name);
}

}  // namespace ns::toolkit
