// Where JDBC drivers come from: Debian's driver archives, always on hand, and
// the connection's own "extraClasspath".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jdbc {

/// The driver archives that every validation can use without naming them:
/// those of the default drivers' Debian packages (known_drivers.h) that are
/// installed. Missing ones are left out.
std::vector<std::string> defaultDriverArchives();

/// The entries of an "extraClasspath" value, separated by ':', in order.
/// Empty entries (a doubled or trailing ':') are dropped, and so is a second
/// mention of the same entry.
std::vector<std::string> splitClassPath(std::string_view classPath);

/// The outcome of checking the entries of an extra class path.
struct ClassPathCheck {
    /// Entries to hand to a class loader, as absolute paths.
    std::vector<std::string> usable;
    /// Entries that do not exist, as the user wrote them.
    std::vector<std::string> missing;
    /// Entries that exist but cannot be read, as the user wrote them.
    std::vector<std::string> unreadable;
};

/// Checks every entry of `entries`. An entry that is one of `defaults` (the
/// same file, however it is spelled) is dropped from `usable`: the process's
/// default loader already holds it, and a driver with a native library (the
/// SQLite one) cannot be loaded by a second loader.
ClassPathCheck checkClassPath(const std::vector<std::string>& entries, const std::vector<std::string>& defaults);

/// "A", "A and B", "A, B and C".
std::string joinForReading(const std::vector<std::string>& items);

}  // namespace jdbc
