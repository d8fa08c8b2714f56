#include "host/jdbc/known_drivers.h"

#include <algorithm>

namespace jdbc {

namespace {

// Past the validation's bound, so that a driver's own time-out never comes
// before the adaptor's message about the server that did not answer, and
// soon enough that an abandoned attempt ends by itself shortly after.
constexpr long long kTimeoutMarginSeconds = 2;

std::vector<KnownDriver> makeTable() {
    return {
        {
            .name = "H2",
            .classNames = {"org.h2.Driver"},
            .debianPackage = "libh2-java",
            .archiveNames = {"h2.jar", "h2-2.1.214.jar"},
            .warmUp = WarmUpKind::EmbeddedPrivateDatabase,
            // H2's unnamed in-memory database is private to its one
            // connection and gone when it closes.
            .inMemoryURL = "jdbc:h2:mem:",
            .privateFileURL = "jdbc:h2:{}/warm-up",
            // Bounds the connect and every read of the server mode (tcp://,
            // ssl://); embedded databases take it and ignore it.
            .timeoutProperties = {{"NETWORK_TIMEOUT", TimeUnit::Milliseconds}},
            .defaultPort = 9092,
            .userinfoURLForms = {"jdbc:h2:tcp://", "jdbc:h2:ssl://"},
            .subprotocols = {"h2"},
        },
        {
            .name = "HSQLDB",
            .classNames = {"org.hsqldb.jdbc.JDBCDriver", "org.hsqldb.jdbcDriver"},
            .debianPackage = "libhsqldb-java",
            .archiveNames = {"hsqldb.jar", "hsqldb-2.6.0.jar"},
            .warmUp = WarmUpKind::EmbeddedPrivateDatabase,
            // Shut down when its last connection closes.
            .inMemoryURL = "jdbc:hsqldb:mem:signbox-warm-up;shutdown=true",
            .privateFileURL = "jdbc:hsqldb:file:{}/warm-up;shutdown=true",
            // HSQLDB's client has no socket time-out: with a login time-out
            // it connects on a thread of its own and gives up waiting for
            // it. Databases inside the process are opened directly.
            .timeoutProperties = {{"loginTimeout", TimeUnit::Seconds}},
            .defaultPort = 9001,
            .userinfoURLForms = {"jdbc:hsqldb:hsql://", "jdbc:hsqldb:hsqls://", "jdbc:hsqldb:http://",
                                 "jdbc:hsqldb:https://"},
            .subprotocols = {"hsqldb"},
        },
        {
            .name = "SQLite",
            .classNames = {"org.sqlite.JDBC"},
            .debianPackage = "libxerial-sqlite-jdbc-java",
            .archiveNames = {"sqlite-jdbc.jar", "xerial-sqlite-jdbc.jar"},
            .warmUp = WarmUpKind::LoadOnly,
            // How long a statement waits for a database another process
            // holds locked.
            .timeoutProperties = {{"busy_timeout", TimeUnit::Milliseconds}},
            .defaultPort = 0,
            .userinfoURLForms = {},
            .subprotocols = {"sqlite"},
        },
        {
            .name = "PostgreSQL",
            .classNames = {"org.postgresql.Driver"},
            .debianPackage = "libpostgresql-jdbc-java",
            .archiveNames = {"postgresql.jar", "postgresql-jdbc4.jar"},
            .warmUp = WarmUpKind::StandInServer,
            .loopbackURL = "jdbc:postgresql://127.0.0.1:{}/warm-up",
            // The driver ignores DriverManager's login time-out when called
            // directly, and with a listener that accepts and never answers it
            // would wait for ever: these bound the connect and every read.
            // Its loginTimeout is left out: with it the driver runs each
            // connect on a thread of its own, which costs every validation.
            // The wait for the answer to the SSL request has a bound of its
            // own (5 s by default): raised past ours, so that a silent server
            // meets our bound and its message, not the driver's "Read timed
            // out".
            .timeoutProperties = {{"connectTimeout", TimeUnit::Seconds},
                                  {"socketTimeout", TimeUnit::Seconds},
                                  {"sslResponseTimeout", TimeUnit::Milliseconds}},
            .defaultPort = 5432,
            .userinfoURLForms = {"jdbc:postgresql://"},
            .subprotocols = {"postgresql"},
        },
        {
            .name = "MariaDB and MySQL",
            .classNames = {"org.mariadb.jdbc.Driver"},
            .debianPackage = "libmariadb-java",
            .archiveNames = {"mariadb-java-client.jar", "mariadb-java-client-2.7.6.jar"},
            // No stand-in: see host/jdbc/DESIGN.md for what the refused port
            // saves and what a stand-in could add.
            .warmUp = WarmUpKind::RefusedLoopbackPort,
            .loopbackURL = "jdbc:mariadb://127.0.0.1:{}/warm-up",
            // The connect, and every read: a server that accepts and never
            // sends its greeting is waited for only as long as the read
            // time-out. Without them the driver waits 30 s for the connect and
            // for ever for the greeting.
            .timeoutProperties = {{"connectTimeout", TimeUnit::Milliseconds},
                                  {"socketTimeout", TimeUnit::Milliseconds}},
            .defaultPort = 3306,
            .userinfoURLForms = {"jdbc:mariadb://", "jdbc:mysql://"},
            // Connector/J 2 takes MySQL's URLs as its own.
            .subprotocols = {"mariadb", "mysql"},
        },
        {
            .name = "Apache Derby",
            .classNames = {"org.apache.derby.jdbc.EmbeddedDriver"},
            .debianPackage = "libderby-java",
            .archiveNames = {"derby.jar", "derby-10.14.2.0.jar"},
            .warmUp = WarmUpKind::EmbeddedPrivateDatabase,
            // A Derby database in memory stays until it is dropped, so the
            // warm-up opens only one in files, and closes it again each time:
            // Derby keeps a database open after its last connection closes,
            // and reopening one that exists is what a user's first validation
            // does.
            .privateFileURL = "jdbc:derby:{}/warm-up;create=true",
            .privateFileReleaseURL = "jdbc:derby:{}/warm-up;shutdown=true",
            // An embedded database has no network to wait for.
            .timeoutProperties = {},
            .defaultPort = 0,
            .userinfoURLForms = {},
            .subprotocols = {"derby"},
            // Derby writes its log, derby.log, into its system folder, which
            // is the working folder unless derby.system.home names another:
            // wherever the host was started. Its boot messages say nothing the
            // validation's reason does not, so they go nowhere.
            .systemProperties = {{"derby.stream.error.method", "java.io.OutputStream.nullOutputStream"}},
        },
    };
}

std::vector<PackagedDriver> makePackagedDrivers() {
    // jTDS speaks the protocol of Sybase's and Microsoft's servers, under a
    // URL of its own.
    constexpr const char* kJtdsPackage = "libjtds-java";
    constexpr const char* kJtdsArchive = "/usr/share/java/jtds.jar";
    constexpr const char* kJtdsClass = "net.sourceforge.jtds.jdbc.Driver";
    return {
        {"sybase:Tds", kJtdsPackage, kJtdsArchive, kJtdsClass, "jdbc:jtds:sybase://HOST:PORT/DATABASE"},
        {"sqlserver", kJtdsPackage, kJtdsArchive, kJtdsClass, "jdbc:jtds:sqlserver://HOST:PORT/DATABASE"},
        {"jtds", kJtdsPackage, kJtdsArchive, kJtdsClass, "jdbc:jtds:sybase://HOST:PORT/DATABASE"},
        // Oracle's driver is not free software; Debian has none.
        {"oracle", nullptr, nullptr, nullptr, nullptr},
    };
}

// Whether `url` is "jdbc:" and `subprotocol` followed by ':', letter case
// ignored.
bool urlHasSubprotocol(std::string_view url, std::string_view subprotocol) {
    constexpr std::string_view kProtocol = "jdbc:";
    const std::size_t length = kProtocol.size() + subprotocol.size();
    if (url.size() <= length || url[length] != ':') return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const std::string expected = std::string(kProtocol) + std::string(subprotocol);
    for (std::size_t i = 0; i < length; ++i)
        if (lower(url[i]) != lower(expected[i])) return false;
    return true;
}

}  // namespace

const std::vector<PackagedDriver>& packagedDrivers() {
    static const std::vector<PackagedDriver>* const table = new std::vector<PackagedDriver>(makePackagedDrivers());
    return *table;
}

const PackagedDriver* packagedDriverForURL(std::string_view url) {
    const PackagedDriver* found = nullptr;
    for (const PackagedDriver& driver : packagedDrivers())
        if (urlHasSubprotocol(url, driver.subprotocol) &&
            (!found || std::string_view(driver.subprotocol).size() > std::string_view(found->subprotocol).size()))
            found = &driver;
    return found;
}

const KnownDriver* knownDriverForURL(std::string_view url) {
    for (const KnownDriver& driver : knownDrivers())
        for (const char* subprotocol : driver.subprotocols)
            if (urlHasSubprotocol(url, subprotocol)) return &driver;
    return nullptr;
}

const std::vector<KnownDriver>& knownDrivers() {
    // Never destroyed: threads of the JVM (a warm-up, an abandoned check) may
    // still read it while the process ends.
    static const std::vector<KnownDriver>* const table = new std::vector<KnownDriver>(makeTable());
    return *table;
}

const KnownDriver* knownDriver(std::string_view driverClassName) {
    for (const KnownDriver& driver : knownDrivers())
        if (std::find(driver.classNames.begin(), driver.classNames.end(), driverClassName) != driver.classNames.end())
            return &driver;
    return nullptr;
}

const KnownDriver* knownDriverFromSystemArchives(std::string_view driverClassName, std::string_view extraClasspath) {
    return extraClasspath.empty() ? knownDriver(driverClassName) : nullptr;
}

std::vector<std::pair<std::string, std::string>> timeoutPropertiesFor(std::string_view driverClassName,
                                                                      std::chrono::milliseconds bound) {
    const KnownDriver* driver = knownDriver(driverClassName);
    if (!driver) return {};
    const long long seconds = (bound.count() + 999) / 1000 + kTimeoutMarginSeconds;
    std::vector<std::pair<std::string, std::string>> properties;
    for (const TimeoutProperty& property : driver->timeoutProperties)
        properties.emplace_back(property.name,
                                std::to_string(property.unit == TimeUnit::Seconds ? seconds : seconds * 1000));
    return properties;
}

std::string fillURL(const char* pattern, const std::string& value) {
    std::string url = pattern;
    if (std::size_t at = url.find("{}"); at != std::string::npos) url.replace(at, 2, value);
    return url;
}

}  // namespace jdbc
