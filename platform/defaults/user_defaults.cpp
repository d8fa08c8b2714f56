#include "platform/defaults/user_defaults.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <system_error>
#include <mutex>
#include <utility>

#include "platform/defaults/argument_domain.h"
#include "platform/defaults/domain_merge.h"
#include "platform/defaults/domain_snapshot.h"
#include "platform/defaults/domain_store.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process_info.h"

namespace ns {

using defaults::DomainSnapshot;
using defaults::DomainState;
using defaults::FileStamp;

namespace {

// What this process knows of one persistent domain.
struct TrackedDomain {
    // The latest read of the file, reused while the file stays the same.
    DomainSnapshot cached;
    // The contents last handed to a caller or stored, against which the
    // caller's next save is compared; null until the domain was read.
    std::shared_ptr<const Dictionary> seen;
    FileStamp seenStamp;
    DomainState seenState = DomainState::Missing;
    // Whether `seen` is the file's contents at `seenStamp`, or what the
    // caller last gave when that was merged into what others had stored.
    bool seenIsStored = false;
    // Contents this process wanted stored but could not store, relative to `seen`.
    std::optional<Dictionary> pending;
    // What was last reported about the file and about saving, so that one
    // problem is logged once, not on every lookup or retry.
    std::string reportedProblem;
    FileStamp reportedStamp;
    std::string reportedFailure;
    // Where this process last put a damaged file of the domain aside.
    std::string keptAside;
};

bool isVolatileDomain(std::string_view name) {
    return name == UserDefaults::kArgumentDomain || name == UserDefaults::kRegistrationDomain;
}

struct StandardState {
    std::mutex mutex;
    std::unique_ptr<UserDefaults> instance;
    std::vector<std::unique_ptr<UserDefaults>> retired;
    std::string applicationName;
};

StandardState& standardState() {
    static StandardState s;
    return s;
}

}  // namespace

struct UserDefaults::Impl {
    explicit Impl(std::string directory) : store(std::move(directory)) {}

    mutable std::mutex mutex;
    mutable defaults::DomainStore store;
    Dictionary arguments;
    Dictionary registration;
    std::string application;
    mutable std::map<std::string, TrackedDomain, std::less<>> domains;
    // Reads started by readPersistentDomainAhead, each taken up by the
    // domain's first refresh.
    mutable std::map<std::string, std::future<DomainSnapshot>, std::less<>> readsAhead;

    TrackedDomain& tracked(std::string_view name) const {
        auto it = domains.find(name);
        if (it == domains.end()) it = domains.emplace(std::string(name), TrackedDomain{}).first;
        return it->second;
    }

    // Brings the cached read of a domain up to date and reports a damaged or
    // unreadable file once per version of it.
    TrackedDomain& refresh(std::string_view name) const {
        TrackedDomain& t = tracked(name);
        if (auto ahead = readsAhead.find(name); ahead != readsAhead.end()) {
            // The read made ahead is the version this read compares the file with.
            std::future<DomainSnapshot> read = std::move(ahead->second);
            readsAhead.erase(ahead);
            t.cached = read.get();
        }
        t.cached = store.read(name, &t.cached);
        const bool troubled = t.cached.state == DomainState::Damaged || t.cached.state == DomainState::Unreadable;
        if (troubled && (t.reportedProblem != t.cached.problem || !(t.reportedStamp == t.cached.stamp))) {
            t.reportedProblem = t.cached.problem;
            t.reportedStamp = t.cached.stamp;
            if (t.cached.state == DomainState::Damaged)
                NSLog("Defaults domain %@ in %@ %@; it reads as empty, and the file is kept aside before the "
                      "domain is next saved",
                      name, store.pathFor(name), t.cached.problem);
            else
                NSLog("Defaults domain %@ in %@ cannot be read (%@); it reads as empty and is not saved",
                      name, store.pathFor(name), t.cached.problem);
        }
        return t;
    }

    const Dictionary& baseOf(const TrackedDomain& t) const {
        static const Dictionary empty;
        return t.seen ? *t.seen : empty;
    }

    // The domain as lookups see it: stored contents plus unsaved changes.
    std::shared_ptr<const Dictionary> viewOf(std::string_view name) const {
        TrackedDomain& t = refresh(name);
        if (!t.pending) return t.cached.contents;
        return std::make_shared<const Dictionary>(
            defaults::mergeDomainChanges(*t.cached.contents, baseOf(t), *t.pending));
    }

    // The value under `key` along the search list. The domain `fixed`, when
    // named, is taken as `fixedView` holds it instead of being read again.
    Value lookUp(std::string_view key, std::string_view fixed, const Dictionary* fixedView) const {
        if (const Value* v = std::as_const(arguments).find(key)) return *v;
        for (std::string_view name : {std::string_view(application), UserDefaults::kGlobalDomain}) {
            if (!defaults::DomainStore::isValidDomainName(name) || isVolatileDomain(name)) continue;
            if (fixedView && name == fixed) {
                if (const Value* v = fixedView->find(key)) return *v;
                continue;
            }
            auto view = viewOf(name);
            if (const Value* v = view->find(key)) return *v;
        }
        if (const Value* v = std::as_const(registration).find(key)) return *v;
        return Value();
    }

    // Reads a domain for a caller who will save it back: `domain` gets what
    // the caller is shown (none for a missing domain), and that is what its
    // next save is compared against. The view lookups see is returned.
    std::shared_ptr<const Dictionary> takeDomain(std::string_view name, std::optional<Dictionary>& domain) {
        TrackedDomain& t = refresh(name);
        if (t.pending) {
            // Rebase the unsaved changes onto what is stored now, so that the
            // caller's next save still carries them.
            auto view = std::make_shared<const Dictionary>(
                defaults::mergeDomainChanges(*t.cached.contents, baseOf(t), *t.pending));
            remember(t, t.cached);
            t.pending = *view;
            domain = *view;
            return view;
        }
        remember(t, t.cached);
        if (t.cached.exists()) domain = *t.cached.contents;
        return t.cached.contents;
    }

    void remember(TrackedDomain& t, const DomainSnapshot& snapshot) {
        t.seen = snapshot.contents;
        t.seenStamp = snapshot.stamp;
        t.seenState = snapshot.state;
        t.seenIsStored = true;
    }

    void reportFailure(TrackedDomain& t, std::string_view name, const std::string& error, std::string_view what) {
        if (t.reportedFailure == error) return;
        t.reportedFailure = error;
        NSLog("Defaults domain %@ not %@: %@", name, what, error);
    }

    bool store_(std::string_view name, Dictionary&& desired) {
        TrackedDomain& t = tracked(name);
        bool handedOver = false;
        auto change = [&](const DomainSnapshot& now) -> std::optional<Dictionary> {
            // Nobody wrote since we read: the caller's dictionary is the domain.
            if (t.seen && t.seenIsStored && now.state == t.seenState && now.stamp == t.seenStamp) {
                handedOver = true;
                return std::move(desired);
            }
            return defaults::mergeDomainChanges(*now.contents, baseOf(t), desired);
        };
        auto outcome = store.update(name, change, &t.cached);
        if (!outcome.keptAsidePath.empty()) t.keptAside = outcome.keptAsidePath;
        if (!outcome.keptAsidePath.empty())
            NSLog("Defaults domain %@ in %@ %@; kept it aside as %@", name, store.pathFor(name),
                  outcome.damageProblem, outcome.keptAsidePath);
        if (!outcome.status) {
            // Keep the caller's contents, not a merge, so that a retry applies
            // only this process's changes again.
            if (handedOver && outcome.unstored)
                t.pending = std::move(*outcome.unstored);
            else
                t.pending = std::move(desired);
            reportFailure(t, name, outcome.status.error.message, "saved");
            return false;
        }
        t.cached = std::move(outcome.stored);
        remember(t, t.cached);
        // What the caller holds is what it gave, not the merge it never saw:
        // its next save derives from that, so that is what the next save is
        // compared against, until it reads the domain again.
        if (!handedOver) {
            t.seen = std::make_shared<const Dictionary>(std::move(desired));
            t.seenIsStored = false;
        }
        t.pending.reset();
        t.reportedFailure.clear();
        return true;
    }
};

UserDefaults::UserDefaults(std::string directory, std::vector<std::string> arguments, std::string applicationDomain)
    : m(std::make_unique<Impl>(std::move(directory))) {
    m->arguments = defaults::argumentDomainFrom(arguments);
    m->application = std::move(applicationDomain);
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standardUserDefaults() {
    auto& s = standardState();
    std::lock_guard lock(s.mutex);
    if (!s.instance) {
        std::string name = s.applicationName.empty() ? ProcessInfo::processName() : s.applicationName;
        s.instance = std::make_unique<UserDefaults>(defaultDirectory(), ProcessInfo::arguments(), std::move(name));
    }
    return *s.instance;
}

void UserDefaults::resetStandardUserDefaults() {
    auto& s = standardState();
    std::lock_guard lock(s.mutex);
    if (s.instance) s.retired.push_back(std::move(s.instance));
}

void UserDefaults::setApplicationDomainName(std::string name) {
    auto& s = standardState();
    std::lock_guard lock(s.mutex);
    s.applicationName = std::move(name);
}

std::string UserDefaults::applicationDomainName() {
    auto& s = standardState();
    {
        std::lock_guard lock(s.mutex);
        if (!s.applicationName.empty()) return s.applicationName;
    }
    return ProcessInfo::processName();
}

std::string UserDefaults::defaultDirectory() {
    const char* configured = std::getenv("GNUSTEP_USER_DEFAULTS_DIR");
    if (configured && *configured) {
        if (configured[0] == '/') return configured;
        return NSHomeDirectory() + "/" + configured;
    }
    return NSHomeDirectory() + "/GNUstep/Defaults";
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(m->mutex);
    return m->lookUp(key, {}, nullptr);
}

UserDefaults::KeyInDomain UserDefaults::objectForKeyWithDomain(std::string_view key, std::string_view name) {
    std::lock_guard lock(m->mutex);
    KeyInDomain found;
    if (!defaults::DomainStore::isValidDomainName(name) || isVolatileDomain(name)) {
        found.value = m->lookUp(key, {}, nullptr);
        return found;
    }
    std::shared_ptr<const Dictionary> view = m->takeDomain(name, found.domain);
    found.value = m->lookUp(key, name, view.get());
    return found;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (Dictionary* d = v.dictionary()) return std::move(*d);
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (const std::string* s = v.string()) return *s;
    return std::nullopt;
}

std::optional<Dictionary> UserDefaults::persistentDomainForName(std::string_view name) {
    std::lock_guard lock(m->mutex);
    if (!defaults::DomainStore::isValidDomainName(name) || isVolatileDomain(name)) return std::nullopt;
    std::optional<Dictionary> domain;
    m->takeDomain(name, domain);
    return domain;
}

void UserDefaults::readPersistentDomainAhead(std::string_view name) {
    std::lock_guard lock(m->mutex);
    if (!defaults::DomainStore::isValidDomainName(name) || isVolatileDomain(name)) return;
    if (m->domains.find(name) != m->domains.end() || m->readsAhead.find(name) != m->readsAhead.end()) return;
    // The file is found here, where the environment may be read (a link is
    // followed by rules that need the home directory), and the thread only
    // reads and parses it. A file that is refused is left to the first use,
    // which reports it.
    auto file = defaults::DomainStore::resolveDomainFile(m->store.pathFor(name));
    if (!file) return;
    try {
        m->readsAhead.emplace(std::string(name), std::async(std::launch::async, [path = std::move(*file)] {
                                  return defaults::readDomainFile(path);
                              }));
    } catch (const std::system_error&) {
        // No thread to spare: the first lookup reads the domain itself.
    }
}

std::optional<std::string> UserDefaults::persistentDomainProblem(std::string_view name) {
    std::lock_guard lock(m->mutex);
    if (!defaults::DomainStore::isValidDomainName(name) || isVolatileDomain(name)) return std::nullopt;
    const TrackedDomain& t = m->refresh(name);
    if (t.cached.state == DomainState::Unreadable) return "cannot be read (" + t.cached.problem + ")";
    if (t.cached.state == DomainState::Damaged) return t.cached.problem;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::keptAsidePath(std::string_view name) {
    std::lock_guard lock(m->mutex);
    if (!defaults::DomainStore::isValidDomainName(name) || isVolatileDomain(name)) return std::nullopt;
    const std::string& kept = m->tracked(name).keptAside;
    if (kept.empty()) return std::nullopt;
    return kept;
}

std::string UserDefaults::pathOfPersistentDomain(std::string_view name) const { return m->store.pathFor(name); }

bool UserDefaults::setPersistentDomain(const Dictionary& domain, std::string_view name) {
    return setPersistentDomain(Dictionary(domain), name);
}

bool UserDefaults::setPersistentDomain(Dictionary&& domain, std::string_view name) {
    std::lock_guard lock(m->mutex);
    if (!defaults::DomainStore::isValidDomainName(name) || isVolatileDomain(name)) {
        NSLog("Defaults domain \"%@\" not saved: not the name of a persistent domain", name);
        return false;
    }
    return m->store_(name, std::move(domain));
}

bool UserDefaults::removePersistentDomainForName(std::string_view name) {
    std::lock_guard lock(m->mutex);
    if (!defaults::DomainStore::isValidDomainName(name) || isVolatileDomain(name)) {
        NSLog("Defaults domain \"%@\" not removed: not the name of a persistent domain", name);
        return false;
    }
    TrackedDomain& t = m->tracked(name);
    auto outcome = m->store.remove(name);
    if (!outcome.keptAsidePath.empty()) t.keptAside = outcome.keptAsidePath;
    if (!outcome.keptAsidePath.empty())
        NSLog("Defaults domain %@ in %@ %@; kept it aside as %@", name, m->store.pathFor(name),
              outcome.damageProblem, outcome.keptAsidePath);
    if (!outcome.status) {
        m->reportFailure(t, name, outcome.status.error.message, "removed");
        return false;
    }
    t.cached = DomainSnapshot{};
    m->remember(t, t.cached);
    t.pending.reset();
    t.reportedFailure.clear();
    return true;
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(m->mutex);
    bool allStored = true;
    for (auto& [name, t] : m->domains) {
        if (!t.pending) continue;
        Dictionary desired = std::move(*t.pending);
        t.pending.reset();
        allStored = m->store_(name, std::move(desired)) && allStored;
    }
    return allStored;
}

bool UserDefaults::synchronizeBeforeExit(std::string_view program) {
    std::vector<UserDefaults*> all;
    {
        auto& s = standardState();
        std::lock_guard lock(s.mutex);
        for (auto& retired : s.retired) all.push_back(retired.get());
        if (s.instance) all.push_back(s.instance.get());
    }
    bool allStored = true;
    for (UserDefaults* defaults : all) {
        if (defaults->synchronize()) continue;
        allStored = false;
        std::fprintf(stderr, "%.*s: changes to the defaults in %s could not be saved and are lost\n",
                     static_cast<int>(program.size()), program.data(), defaults->directory().c_str());
    }
    return allStored;
}

void UserDefaults::registerDefaults(const Dictionary& registration) {
    std::lock_guard lock(m->mutex);
    for (const auto& [key, value] : registration) m->registration.setObject(value, key);
}

std::vector<std::string> UserDefaults::searchList() const {
    std::lock_guard lock(m->mutex);
    std::vector<std::string> list{std::string(kArgumentDomain)};
    if (m->application != kGlobalDomain) list.push_back(m->application);
    list.emplace_back(kGlobalDomain);
    list.emplace_back(kRegistrationDomain);
    return list;
}

std::vector<std::string> UserDefaults::persistentDomainNames() const {
    std::lock_guard lock(m->mutex);
    return m->store.domainNames();
}

const std::string& UserDefaults::directory() const { return m->store.directory(); }

}  // namespace ns
