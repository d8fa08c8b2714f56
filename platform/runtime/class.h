// The class registry: classes register by name when their module loads, the
// host and the framework find them by name, and each class may have a
// one-time initialization hook that runs before the first use of the class.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/runtime/object.h"

namespace ns {

class Class {
public:
    using Factory = std::function<std::unique_ptr<Object>()>;
    using Hook = std::function<void(const Class&)>;

    const std::string& name() const { return m_name; }
    const std::string& superclassName() const { return m_superclassName; }
    /// The registered superclass, or nullptr for a root class or one whose
    /// base is not registered. Does not initialize anything.
    const Class* superclass() const;
    /// Whether this class is `name` or derives from it along registered classes.
    bool isSubclassOf(std::string_view name) const;
    /// Path of the bundle whose loading registered the class; empty for classes
    /// registered by the program itself.
    const std::string& bundlePath() const { return m_bundlePath; }

    /// Runs the class hook (after the superclass's) unless it has run.
    /// Exactly once per process, thread-safe: other threads arriving meanwhile
    /// wait until it has finished; a hook that uses its own class again on the
    /// same thread does not deadlock. A hook that throws still counts as run,
    /// and its exception reaches the caller that triggered it.
    void ensureInitialized() const;
    bool isInitialized() const;

    /// Initializes the class, makes an object with the registered factory and
    /// sends it `init`. Null for a class without a factory, or when `init`
    /// refuses.
    std::unique_ptr<Object> create() const;

    /// The description of a class is its name.
    std::string description() const { return m_name; }

private:
    friend class ClassRegistry;
    Class(std::string name, std::string superclassName, Factory factory, Hook hook, std::string bundlePath);

    std::string m_name;
    std::string m_superclassName;
    Factory m_factory;
    Hook m_hook;
    std::string m_bundlePath;

    enum class State { Fresh, Running, Done };
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_done;
    mutable State m_state = State::Fresh;
    mutable std::thread::id m_initializer;
};

class ClassRegistry {
public:
    /// Registers a class. A second registration of the same name is refused
    /// (returns nullptr) and the first stays, and so is one whose base chain
    /// would lead back to itself. `site` is an address inside the shared
    /// object that registers the class (the registration object itself): while
    /// a bundle loads, only classes registered from the bundle's own shared
    /// object are attributed to it, not those of libraries it pulls in.
    static const Class* registerClass(std::string name, std::string superclassName, Class::Factory factory,
                                      Class::Hook hook = {}, const void* site = nullptr);
    /// Finds a class by name; runs no code of the class.
    static const Class* classNamed(std::string_view name);
    static std::vector<std::string> classNames();

    /// While a bundle's shared object loads on this thread, classes it
    /// registers are attributed to that bundle. With `executablePath`, a
    /// registration whose site lies in another shared object (a library the
    /// module needs, loaded with it) stays unattributed.
    class LoadingScope {
    public:
        explicit LoadingScope(std::string bundlePath, std::string executablePath = {});
        ~LoadingScope();
        LoadingScope(const LoadingScope&) = delete;
        LoadingScope& operator=(const LoadingScope&) = delete;

    private:
        std::string m_previousBundle;
        std::string m_previousExecutable;
    };
};

/// Registers `T` under `name` with a default factory; for a static object in
/// a module, so that loading the module registers the class and runs nothing
/// else of it.
template <class T>
struct ClassRegistration {
    ClassRegistration(const char* name, const char* superclassName, Class::Hook hook = {}) {
        ClassRegistry::registerClass(name, superclassName, [] { return std::unique_ptr<Object>(new T()); },
                                     std::move(hook), this);
    }
};

/// Registers a class that has no instances, only a hook.
struct HookOnlyClassRegistration {
    HookOnlyClassRegistration(const char* name, const char* superclassName, Class::Hook hook) {
        ClassRegistry::registerClass(name, superclassName, {}, std::move(hook), this);
    }
};

}  // namespace ns
