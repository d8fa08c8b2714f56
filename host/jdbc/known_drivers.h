// The default drivers: every fact about a JDBC driver that the adaptor
// relies on, one row each. The class path, the warm-up, the class-data
// archive and the connection check read this table and name no driver
// themselves, so adding a database is adding a row (and its Debian package
// to scripts/deps).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jdbc {

/// How the warm-up gets a driver ready while the panel shows.
enum class WarmUpKind {
    /// Loaded, then a private database of the warm-up's own opened: in
    /// memory, then in files under a private temporary folder.
    EmbeddedPrivateDatabase,
    /// Loaded, refused at a loopback port where nothing listens, then
    /// connected to a stand-in server of the warm-up's own on loopback
    /// (PostgreSQL's, postgres_stand_in.h).
    StandInServer,
    /// Loaded, then refused at a loopback port where nothing listens: the
    /// driver runs what a connection needs up to the network.
    RefusedLoopbackPort,
    /// Loaded only (SQLite: its native library binds to the first class
    /// loader that opens a database, so the warm-up opens none).
    LoadOnly,
};

/// The unit a time-out property is given in.
enum class TimeUnit { Seconds, Milliseconds };

/// A driver property that bounds how long the driver waits, set from the
/// validation's time bound (rounded up to whole seconds, plus a margin, so
/// that the adaptor's own bound and message come first).
struct TimeoutProperty {
    const char* name;
    TimeUnit unit;
};

struct KnownDriver {
    /// The name users know the database by, as the README lists it.
    const char* name;
    /// The driver's class names, the current one first.
    std::vector<const char*> classNames;
    /// The Debian package that installs the driver's archive.
    const char* debianPackage;
    /// The archive's names in Debian's Java folder, the version-less link
    /// first; the first one present is used.
    std::vector<const char*> archiveNames;
    WarmUpKind warmUp;
    /// For EmbeddedPrivateDatabase: a private in-memory database's URL, and
    /// the URL of one kept in files, to which the folder's path is appended
    /// where "{}" stands.
    const char* inMemoryURL = nullptr;
    const char* privateFileURL = nullptr;
    /// For a driver that keeps a database open after its last connection
    /// closes (Derby): the URL that closes the private file database again,
    /// "{}" standing for the folder. The driver's answer, an exception even
    /// when it worked, is dropped.
    const char* privateFileReleaseURL = nullptr;
    /// For StandInServer and RefusedLoopbackPort: the URL of a server at
    /// 127.0.0.1, "{}" standing for the port.
    const char* loopbackURL = nullptr;
    std::vector<TimeoutProperty> timeoutProperties;
    /// The port the driver connects to when a server URL names none; 0 for
    /// a driver without a server.
    int defaultPort = 0;
    /// The URL beginnings after which "user:secret@" or "user/secret@" may
    /// stand, the secret being the part after ':' or '/'.
    std::vector<const char*> userinfoURLForms;
    /// The subprotocols of the URLs the driver takes ("mysql" for
    /// jdbc:mysql:...), which tell a user whose driver class is missing which
    /// default driver would take the URL.
    std::vector<const char*> subprotocols;
    /// Java system properties the driver reads when it loads, set before its
    /// class is first loaded unless the process has them already (from the
    /// user's JAVA_TOOL_OPTIONS, say).
    std::vector<std::pair<const char*, const char*>> systemProperties = {};
};

/// A driver outside the default set that a Debian package provides, or a
/// subprotocol that no Debian package has a driver for: what the reason for a
/// missing driver class adds, so that the user knows where to get one.
struct PackagedDriver {
    /// The URL's subprotocol, as the connection gives it ("sybase:Tds").
    const char* subprotocol;
    /// Null when Debian packages no driver for it.
    const char* debianPackage;
    const char* archivePath;
    const char* className;
    /// The URL form that driver takes, which may differ from the one given.
    const char* urlForm;
};

/// Every default driver, in the order the README lists them.
const std::vector<KnownDriver>& knownDrivers();

/// The row whose class names hold `driverClassName`; null for any other.
const KnownDriver* knownDriver(std::string_view driverClassName);

/// The row of a default driver that `extraClasspath` cannot replace: the
/// class is one of the table's and the connection names no extra class path.
/// Only such a driver is loaded from Debian's archives before the user
/// confirms. Null otherwise.
const KnownDriver* knownDriverFromSystemArchives(std::string_view driverClassName, std::string_view extraClasspath);

/// The time-out properties of `driverClassName`'s row with their values for
/// `bound`; empty for other drivers (H2, for one, refuses settings it does
/// not know, so unknown drivers get none).
std::vector<std::pair<std::string, std::string>> timeoutPropertiesFor(std::string_view driverClassName,
                                                                      std::chrono::milliseconds bound);

/// The drivers outside the default set that the reason for a missing driver
/// class names, by subprotocol.
const std::vector<PackagedDriver>& packagedDrivers();

/// The row of packagedDrivers() whose subprotocol begins `url` after
/// "jdbc:" (letter case ignored), the longest one; null when none does.
const PackagedDriver* packagedDriverForURL(std::string_view url);

/// The default driver one of whose subprotocols begins `url` after "jdbc:"
/// (letter case ignored); null when none does.
const KnownDriver* knownDriverForURL(std::string_view url);

/// `pattern` with its "{}" replaced by `value`.
std::string fillURL(const char* pattern, const std::string& value);

}  // namespace jdbc
