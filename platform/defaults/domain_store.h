// The directory of persistent domains: one property-list file per domain,
// "<Domain>.plist", read by anyone and written only under the domain's lock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/defaults/domain_snapshot.h"
#include "platform/result/result.h"
#include "platform/values/value.h"

namespace ns::defaults {

class DomainStore {
public:
    explicit DomainStore(std::string directory);

    const std::string& directory() const { return m_directory; }

    /// A domain name is one file name: not empty, no '/', no NUL, not
    /// starting with '.', so that no name reaches outside the directory.
    static bool isValidDomainName(std::string_view name);
    std::string pathFor(std::string_view name) const;

    /// The domain as its file holds it now; `previous` saves the parse when
    /// the file has not changed since it was taken.
    DomainSnapshot read(std::string_view name, const DomainSnapshot* previous = nullptr) const;

    /// What a change of storage did. Besides whether it worked, it says what
    /// is stored now and what happened to a damaged file on the way, which a
    /// caller needs on success as much as on failure.
    struct Outcome {
        Result<void> status;       // why not, naming paths and causes, never values
        DomainSnapshot stored;     // the domain as it is in storage afterwards
        std::string keptAsidePath; // where a damaged file was put before it was replaced
        std::string damageProblem; // what was wrong with that file
        /// On failure, the contents the change gave, handed back whole.
        std::optional<Dictionary> unstored;
    };

    /// The new contents of a domain, given the domain as stored at this
    /// moment; no value leaves the domain as it is.
    using Change = std::function<std::optional<Dictionary>(const DomainSnapshot& now)>;

    /// Under the domain's lock: reads the domain afresh (`cached` saves the
    /// parse when it is still current), asks `change` for its new contents and
    /// stores them durably. On failure the file is left exactly as it was.
    Outcome update(std::string_view name, const Change& change, const DomainSnapshot* cached = nullptr);

    /// Under the domain's lock: deletes the domain's file (a damaged one is
    /// kept aside first). A missing domain is not an error.
    Outcome remove(std::string_view name);

    /// The names of the domains stored, sorted.
    std::vector<std::string> domainNames() const;

    /// The file that stands for the domain at `path`: `path` itself, or the
    /// target of the link there when the link may be followed. A link is
    /// followed only to a regular file of the user's own with no other hard
    /// link (or to a name not taken yet), and when running as root only to
    /// one inside the home directory. An error saying why not otherwise.
    static Result<std::string> resolveDomainFile(const std::string& path);

private:
    Result<void> ensureDirectory() const;
    Result<void> mayReplace(const std::string& path) const;
    bool keepAside(std::string_view name, const DomainSnapshot& damaged, Outcome& outcome);

    std::string m_directory;
    // Damaged versions already copied aside, so that a write that fails after
    // the copy does not copy the same file again on every retry.
    std::vector<FileStamp> m_keptAside;
};

}  // namespace ns::defaults
