// The connection dictionary's keys, and the rule that joins three of them
// into a JDBC URL. The panel, its templates, the adaptors and the host all
// read a connection through these names, so that none of them can spell a
// key otherwise.
#pragma once

#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace dq {

/// The user name of the database account.
inline constexpr std::string_view kUsernameKey = "username";
/// The password of that account, held as plain text like every other value.
inline constexpr std::string_view kPasswordKey = "password";
/// The JDBC URL's first part, "jdbc".
inline constexpr std::string_view kProtocolKey = "protocol";
/// The URL's second part, naming the driver's protocol ("oracle").
inline constexpr std::string_view kSubprotocolKey = "subprotocol";
/// The fully qualified class name of the JDBC driver.
inline constexpr std::string_view kDriverNameKey = "JDBCDriverName";
/// The URL's third, driver-specific part (host, port, database).
inline constexpr std::string_view kSubnameKey = "subname";
/// An extra entry for the Java class path, or several separated by ':'.
inline constexpr std::string_view kExtraClasspathKey = "extraClasspath";

/// The JDBC URL of a connection dictionary, protocol:subprotocol:subname; a
/// part that is absent or not a text counts as empty. The parts are joined
/// as they are, with no trimming and no check.
std::string connectionURL(const ns::Dictionary& dictionary);

}  // namespace dq
