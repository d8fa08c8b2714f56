// The user's defaults: values looked up along a search list of domains, and
// persistent domains stored one file each, shared safely between processes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/value.h"

namespace ns {

/// Lookups search, in order: the argument domain ("-Key value" pairs of the
/// command line), the application's persistent domain, the global domain
/// "NSGlobalDomain", and the registration domain. Persistent domains live in
/// `<directory>/<Domain>.plist`, as OpenStep text (XML files are read too).
///
/// Every save writes through to storage at once, durably, under a lock shared
/// with every other process using the same directory, and applies only what
/// this process changed since it last read or saved the domain: keys, and the
/// entries of dictionaries kept under a key (the templates of a template set).
/// So two processes saving different keys, or different entries of one
/// dictionary, never lose each other's work; where both changed one entry,
/// the later save wins for that entry.
///
/// One instance may be used from several threads; each call is serialized.
class UserDefaults {
public:
    static constexpr std::string_view kArgumentDomain = "NSArgumentDomain";
    static constexpr std::string_view kGlobalDomain = "NSGlobalDomain";
    static constexpr std::string_view kRegistrationDomain = "NSRegistrationDomain";

    /// The process's defaults, made on first use from the environment (see
    /// defaultDirectory), ProcessInfo::arguments() and applicationDomainName().
    static UserDefaults& standardUserDefaults();
    /// Makes the next standardUserDefaults() build a fresh instance, reading
    /// the environment again. References to the old one stay valid (it is
    /// kept until the process ends) but it no longer is the standard one.
    static void resetStandardUserDefaults();
    /// The name of the application's persistent domain; call before the
    /// first standardUserDefaults(). Without it the process's name is used.
    static void setApplicationDomainName(std::string name);
    static std::string applicationDomainName();
    /// $GNUSTEP_USER_DEFAULTS_DIR when set (a relative value counts from the
    /// home directory), else "<home>/GNUstep/Defaults".
    static std::string defaultDirectory();

    UserDefaults(std::string directory, std::vector<std::string> arguments, std::string applicationDomain);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    /// The value under `key` in the first domain of the search list that has
    /// it; a none value when no domain has it.
    Value objectForKey(std::string_view key) const;
    /// Returns the dictionary stored under `key`, searching the domains in order.
    /// An absent key, or a value that is not a dictionary, yields no value.
    std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
    /// The string under `key`; no value when absent or not a string.
    std::optional<std::string> stringForKey(std::string_view key) const;

    /// What one read of the search list found under a key, together with a
    /// persistent domain as that same read saw it.
    struct KeyInDomain {
        Value value;                        // as objectForKey finds it
        std::optional<Dictionary> domain;   // as persistentDomainForName gives it
    };
    /// objectForKey(key) and persistentDomainForName(name) from one read of
    /// the domain's file, remembered as persistentDomainForName remembers it.
    /// A caller that edits the value and saves it back into the domain needs
    /// both from one version of the file: with two reads, a save by another
    /// process in between makes the caller's next save take the other's
    /// changes for its own removals.
    KeyInDomain objectForKeyWithDomain(std::string_view key, std::string_view name);

    /// The domain as stored now (read again whenever its file has changed),
    /// with any changes of this process that could not be stored yet. No
    /// value when the domain does not exist; a damaged or unreadable file
    /// reads as an empty domain (see persistentDomainProblem). What it
    /// returns is what a later setPersistentDomain for the same name is
    /// compared against, as is what a save gave until the next read.
    std::optional<Dictionary> persistentDomainForName(std::string_view name);
    /// Starts reading the persistent domain `name` on a thread of its own,
    /// for a caller that will look the domain up soon and has other work to
    /// do meanwhile (a program whose window toolkit starts first). The
    /// domain's first use waits for that read, then checks the file against
    /// it as every read checks against the one before, so a file changed in
    /// between is read again: nothing is seen that is older than the file.
    /// Does nothing for a domain read already or being read, and leaves the
    /// read to the first use when no thread can be started.
    void readPersistentDomainAhead(std::string_view name);

    /// Why the domain's file is not taken as it stands, when it is not:
    /// "cannot be read (...)" or "does not parse at line 3, column 7" and
    /// the like. No value for a readable or missing domain.
    std::optional<std::string> persistentDomainProblem(std::string_view name);
    /// Where this instance last put the damaged file of the domain aside
    /// before replacing or removing it (`<Domain>.plist.corrupt-<UTC time>`);
    /// no value when it never did.
    std::optional<std::string> keptAsidePath(std::string_view name);
    /// The file that holds the persistent domain `name`.
    std::string pathOfPersistentDomain(std::string_view name) const;

    /// Stores `domain` as the new contents of the persistent domain `name`,
    /// keeping whatever other processes changed since this one last read it
    /// (for a domain this process never read, no key is removed). True when
    /// stored; on failure the file is left as it was, the failure is logged,
    /// and the new contents stay in memory until a later save or
    /// synchronize() stores them.
    bool setPersistentDomain(const Dictionary& domain, std::string_view name);
    /// The same, taking the dictionary over instead of copying it: a caller
    /// that builds the domain only to store it saves one deep copy.
    bool setPersistentDomain(Dictionary&& domain, std::string_view name);

    /// Deletes the domain's file. True when it is gone (or never existed).
    bool removePersistentDomainForName(std::string_view name);

    /// Stores the changes that earlier saves could not store. True when
    /// nothing is left unsaved.
    bool synchronize();

    /// For a program about to end: synchronizes every standard defaults
    /// instance made so far (none is made for this), and when changes are
    /// still left unsaved says so on standard error under `program`'s name,
    /// since they are lost with the process. True when nothing is left unsaved.
    static bool synchronizeBeforeExit(std::string_view program);

    /// Adds entries to the registration domain, the last one searched. It is
    /// never stored.
    void registerDefaults(const Dictionary& registration);

    /// The domains searched, in order.
    std::vector<std::string> searchList() const;
    /// The persistent domains stored in the directory, sorted.
    std::vector<std::string> persistentDomainNames() const;
    const std::string& directory() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace ns
