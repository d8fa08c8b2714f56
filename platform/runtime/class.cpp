#include "platform/runtime/class.h"

#include <cstdio>
#include <map>

namespace ns {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Class>, std::less<>> classes;
    std::string loadingBundle;
};

Registry& registry() {
    // Never destroyed: classes stay valid while modules' static objects run
    // their destructors at exit.
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

std::string Object::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(m_class ? m_class->name() : "Object") + ": " + address + ">";
}

Class::Class(std::string name, std::string superclassName, Factory factory, Hook hook, std::string bundlePath)
    : m_name(std::move(name)),
      m_superclassName(std::move(superclassName)),
      m_factory(std::move(factory)),
      m_hook(std::move(hook)),
      m_bundlePath(std::move(bundlePath)) {}

const Class* Class::superclass() const {
    if (m_superclassName.empty() || m_superclassName == m_name) return nullptr;
    return ClassRegistry::classNamed(m_superclassName);
}

bool Class::isSubclassOf(std::string_view name) const {
    // Bounded walk: a registry with a cycle must not loop forever.
    const Class* c = this;
    for (int depth = 0; c && depth < 64; ++depth) {
        if (c->m_name == name) return true;
        if (c->m_superclassName == name) return true;
        c = c->superclass();
    }
    return false;
}

bool Class::isInitialized() const {
    std::lock_guard lock(m_mutex);
    return m_state == State::Done;
}

void Class::ensureInitialized() const {
    {
        std::unique_lock lock(m_mutex);
        if (m_state == State::Done) return;
        if (m_state == State::Running) {
            // The initializing thread itself may use the class from its hook.
            if (m_initializer == std::this_thread::get_id()) return;
            m_done.wait(lock, [this] { return m_state == State::Done; });
            return;
        }
        m_state = State::Running;
        m_initializer = std::this_thread::get_id();
    }
    struct Finish {
        const Class* c;
        ~Finish() {
            std::lock_guard lock(c->m_mutex);
            c->m_state = State::Done;
            c->m_done.notify_all();
        }
    } finish{this};
    if (const Class* super = superclass(); super && super != this) super->ensureInitialized();
    if (m_hook) m_hook(*this);
}

std::unique_ptr<Object> Class::create() const {
    ensureInitialized();
    if (!m_factory) return nullptr;
    std::unique_ptr<Object> object = m_factory();
    if (!object) return nullptr;
    object->m_class = this;
    if (object->init() != object.get()) return nullptr;
    return object;
}

const Class* ClassRegistry::registerClass(std::string name, std::string superclassName, Class::Factory factory,
                                          Class::Hook hook) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.classes.count(name)) return nullptr;
    auto cls = std::unique_ptr<Class>(
        new Class(name, std::move(superclassName), std::move(factory), std::move(hook), r.loadingBundle));
    const Class* result = cls.get();
    r.classes.emplace(std::move(name), std::move(cls));
    return result;
}

const Class* ClassRegistry::classNamed(std::string_view name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : it->second.get();
}

std::vector<std::string> ClassRegistry::classNames() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> names;
    for (const auto& [name, cls] : r.classes) names.push_back(name);
    return names;
}

ClassRegistry::LoadingScope::LoadingScope(std::string bundlePath) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    m_previous = std::move(r.loadingBundle);
    r.loadingBundle = std::move(bundlePath);
}

ClassRegistry::LoadingScope::~LoadingScope() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.loadingBundle = std::move(m_previous);
}

}  // namespace ns
