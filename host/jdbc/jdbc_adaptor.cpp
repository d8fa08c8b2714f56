#include "host/jdbc/jdbc_adaptor.h"
#include "host/jdbc/adaptor_texts.h"

#include "host/jdbc/bounded_wait.h"
#include "host/jdbc/connection_check.h"
#include "host/jdbc/default_connection.h"
#include "host/jdbc/known_drivers.h"
#include "host/jdbc/server_sockets.h"
#include "host/jdbc/validation_timeout.h"
#include "platform/dqaccess/connection_keys.h"
#include "platform/dqaccess/url_secrets.h"
#include "host/jdbc/warm_up.h"
#include "platform/foundation/exception.h"

namespace jdbc {

namespace {

std::string stringOf(const ns::Dictionary& dictionary, std::string_view key) {
    const std::string* s = dictionary.stringForKey(key);
    return s ? *s : std::string();
}

std::string secondsText(std::chrono::milliseconds duration) {
    long long ms = duration.count();
    if (ms == 1000) return adaptorText("1 second");
    if (ms % 1000 == 0) return adaptorText("%@ seconds", std::to_string(ms / 1000));
    // Written by hand rather than with printf, which would follow the C
    // locale's decimal separator; the table has the user's.
    long long tenths = (ms + 50) / 100;
    return adaptorText("%@.%@ seconds", std::to_string(tenths / 10), std::to_string(tenths % 10));
}

// What an attempt waits for: its server, by which abandoned attempts are
// counted, so that a server that does not answer never holds up another
// database. An abandoned attempt's sockets to that server are shut down,
// which ends a driver blocked reading from it, whether or not it has a
// time-out of its own. An attempt without a server (an embedded database)
// is counted under its URL, shown without secrets.
WorkTarget workTarget(const ConnectionRequest& request, const std::string& redactedURL) {
    const KnownDriver* known = knownDriver(request.driverClassName);
    std::optional<ServerAddress> server = serverOfURL(request.url, known ? known->defaultPort : 0);
    if (!server) return {redactedURL, {}};
    return {server->name, [port = server->port, before = socketInodes()] { (void)shutDownSocketsTo(port, before); }};
}

}  // namespace

JDBCAdaptor::JDBCAdaptor() = default;

JDBCAdaptor::JDBCAdaptor(Settings settings) : m_settings(std::move(settings)) {}

std::chrono::milliseconds JDBCAdaptor::validationTimeout() const {
    if (m_settings.timeout && m_settings.timeout->count() > 0) return *m_settings.timeout;
    return validationTimeoutFromDefaults().value_or(kValidationTimeoutSetting.defaultBound());
}

std::string JDBCAdaptor::connectionURL(const ns::Dictionary& dictionary) {
    return dq::connectionURL(dictionary);
}

std::string timeoutReason(std::chrono::milliseconds timeout, const std::string& url) {
    return adaptorText("The server did not answer within %@ (%@).", secondsText(timeout), url);
}

std::string cancelledReason(const std::string& url) {
    return adaptorText("The connection attempt was cancelled by the user (%@).", url);
}

ConnectionRequest JDBCAdaptor::requestFor(const ns::Dictionary& dictionary) const {
    ConnectionRequest request;
    request.url = connectionURL(dictionary);
    request.driverClassName = stringOf(dictionary, dq::kDriverNameKey);
    request.extraClasspath = stringOf(dictionary, dq::kExtraClasspathKey);
    request.username = stringOf(dictionary, dq::kUsernameKey);
    request.password = stringOf(dictionary, dq::kPasswordKey);
    request.timeout = validationTimeout();
    request.javaHomes = m_settings.javaHomes;
    return request;
}

void JDBCAdaptor::prepareForValidation(const ns::Dictionary& dictionary) {
    ConnectionRequest request = requestFor(dictionary);
    // Only what loading the driver needs goes to the background thread.
    request.url.clear();
    request.username.clear();
    request.password.clear();
    startWarmUp(std::move(request));
}

void JDBCAdaptor::assertConnectionDictionaryIsValid() {
    ConnectionRequest request = requestFor(connectionDictionary().value_or(ns::Dictionary()));

    // The adaptor's own messages show the URL without its secrets; the
    // driver's text is masked where it is taken (connection_check.cpp).
    const std::string url = dq::redactedURL(request.url);
    const std::chrono::milliseconds timeout = request.timeout;

    const auto& progress = m_settings.progress;
    auto tick = [&progress, &url](std::chrono::milliseconds elapsed) {
        if (!progress) return true;
        return progress(adaptorText("Connecting to %@ \u2014 %@ s", url, std::to_string(elapsed.count() / 1000)));
    };
    WorkTarget target = workTarget(request, url);
    const bool privateFolder = opensDefaultDatabaseFolder(request.url);
    if (privateFolder) keepDefaultDatabaseFolderPrivate();
    BoundedResult result = runBounded(
        [request = std::move(request)] {
            waitForWarmUp();
            return checkConnection(request);
        },
        timeout, tick, std::chrono::milliseconds(100), std::move(target));
    if (progress) progress("");
    if (privateFolder) keepDefaultDatabaseFolderPrivate();

    std::optional<std::string> reason;
    switch (result.status) {
    case BoundedResult::Status::Finished: reason = std::move(result.value); break;
    case BoundedResult::Status::TimedOut: reason = timeoutReason(timeout, url); break;
    case BoundedResult::Status::Cancelled: reason = cancelledReason(url); break;
    case BoundedResult::Status::Refused: reason = result.value.value_or(adaptorText("The connection cannot be checked now.")); break;
    }
    if (reason) throw ns::Exception(kJDBCAdaptorExceptionName, std::move(*reason));
}

}  // namespace jdbc
