#include "platform/runtime/class.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <map>

namespace ns {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Class>, std::less<>> classes;
};

// The bundle being loaded on this thread. Static constructors of a shared
// object run on the thread that opens it, so a thread-local scope attributes
// classes correctly even while another thread loads a different bundle.
struct LoadingBundle {
    std::string bundlePath;
    std::string executablePath;  // resolved; empty attributes every registration
};
thread_local LoadingBundle t_loading;

std::string resolvedPath(const char* path) {
    char buffer[PATH_MAX];
    return path && realpath(path, buffer) ? std::string(buffer) : std::string(path ? path : "");
}

// The bundle a registration made from `site` belongs to.
std::string attributedBundle(const void* site) {
    if (t_loading.bundlePath.empty()) return {};
    if (!site || t_loading.executablePath.empty()) return t_loading.bundlePath;
    Dl_info info{};
    if (!dladdr(site, &info) || !info.dli_fname) return t_loading.bundlePath;
    return resolvedPath(info.dli_fname) == t_loading.executablePath ? t_loading.bundlePath : std::string();
}

// Whether following base names from `superclassName` through registered
// classes reaches `name`.
bool leadsBackTo(const Registry& r, const std::string& name, const std::string& superclassName) {
    std::string current = superclassName;
    for (std::size_t steps = 0; !current.empty() && steps <= r.classes.size(); ++steps) {
        if (current == name) return true;
        auto it = r.classes.find(current);
        if (it == r.classes.end()) return false;
        current = it->second->superclassName();
    }
    return false;
}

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
                                          Class::Hook hook, const void* site) {
    if (name.empty()) return nullptr;
    std::string bundlePath = attributedBundle(site);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.classes.count(name)) return nullptr;
    // A cycle would make two threads initializing its classes wait on each other.
    if (leadsBackTo(r, name, superclassName)) return nullptr;
    auto cls = std::unique_ptr<Class>(
        new Class(name, std::move(superclassName), std::move(factory), std::move(hook), std::move(bundlePath)));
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

ClassRegistry::LoadingScope::LoadingScope(std::string bundlePath, std::string executablePath)
    : m_previousBundle(std::move(t_loading.bundlePath)), m_previousExecutable(std::move(t_loading.executablePath)) {
    t_loading.bundlePath = std::move(bundlePath);
    t_loading.executablePath = executablePath.empty() ? std::string() : resolvedPath(executablePath.c_str());
}

ClassRegistry::LoadingScope::~LoadingScope() {
    t_loading.bundlePath = std::move(m_previousBundle);
    t_loading.executablePath = std::move(m_previousExecutable);
}

}  // namespace ns
