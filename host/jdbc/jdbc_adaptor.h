// The JDBC adaptor: validates a connection dictionary by opening and closing
// a real connection through its JDBC driver, in the JVM inside the process.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dqaccess/adaptor.h"

namespace jdbc {

struct ConnectionRequest;

/// The name of the exception raised when validation fails.
inline constexpr const char* kJDBCAdaptorExceptionName = "JDBCAdaptorException";

class JDBCAdaptor : public dq::Adaptor {
public:
    struct Settings {
        /// How long a validation waits for the driver; when absent, the user
        /// default kValidationTimeoutSetting, else that setting's default.
        std::optional<std::chrono::milliseconds> timeout;
        /// Where to look for libjvm if the process has no JVM yet; empty for
        /// the standard places (JAVA_HOME, then Debian's).
        std::vector<std::string> javaHomes;
        /// Shows the progress of a validation to the user: called on the
        /// validating thread about every 100 ms while it waits for the
        /// driver, with "Connecting to <URL> — N s", and once with an empty
        /// text when the wait is over. Answering false cancels the attempt,
        /// which is then abandoned as one that timed out. May be empty.
        std::function<bool(const std::string& notice)> progress;
    };

    JDBCAdaptor();
    explicit JDBCAdaptor(Settings settings);

    std::string adaptorName() const override { return "JDBC"; }

    /// Opens and closes a connection with the dictionary's "protocol",
    /// "subprotocol", "subname" (the URL protocol:subprotocol:subname),
    /// "JDBCDriverName", "extraClasspath", "username" and "password". Returns
    /// when that worked; otherwise raises an ns::Exception named
    /// "JDBCAdaptorException" whose reason says what the user must fix. Never
    /// waits longer than validationTimeout(); while it waits, it reports its
    /// progress through Settings::progress, which may cancel it.
    void assertConnectionDictionaryIsValid() override;

    /// Starts the JVM and loads and warms the driver `dictionary` names on a
    /// background thread, touching neither its database nor its server, and
    /// returns at once. A validation that comes before it is done waits for
    /// it (within its own bound, its notice showing) instead of starting the
    /// JVM a second time. Shows and reports nothing: a failure is met again,
    /// and reported, by the validation.
    void prepareForValidation(const ns::Dictionary& dictionary) override;

    std::chrono::milliseconds validationTimeout() const;

    /// protocol:subprotocol:subname of `dictionary`; absent keys count as empty.
    static std::string connectionURL(const ns::Dictionary& dictionary);

private:
    ConnectionRequest requestFor(const ns::Dictionary& dictionary) const;

    Settings m_settings;
};

/// The reason given when the driver did not answer in time:
/// "The server did not answer within 10 seconds (jdbc:...)." `url` is shown
/// as given: the caller passes it without its secrets.
std::string timeoutReason(std::chrono::milliseconds timeout, const std::string& url);

/// The reason given when the user cancelled the attempt:
/// "The connection attempt was cancelled by the user (jdbc:...)."
std::string cancelledReason(const std::string& url);

}  // namespace jdbc
