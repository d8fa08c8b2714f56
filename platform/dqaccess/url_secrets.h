// The secrets a connection URL can carry, found so that log lines and the
// adaptor's own messages can show the URL without them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dq {

/// The mask that stands for a secret. Its length is fixed, so that it does
/// not tell how long the secret was.
inline constexpr std::string_view kSecretMask = "********";

/// One secret a URL carries.
struct URLSecret {
    /// Where it stands in the URL: [first, last).
    std::size_t first = 0;
    std::size_t last = 0;
    /// Every spelling in which a driver may repeat it: as written, as a
    /// driver reads it (percent escapes decoded, a query's "+" as a space,
    /// SQL Server's braces taken off), and, when it holds characters that
    /// separate the parts of a URL, the pieces between them, since a driver
    /// that splits the URL there repeats pieces. Empty ones are left out.
    std::vector<std::string> spellings;
};

/// The secrets `url` carries, in the order they stand:
///  - the value of a query ("?a=b&c=d") or ";"-separated ("db;a=b") parameter
///    whose name, in any case, contains "password" or "passwd", or is "pwd".
///    A value runs to the next "&", ";" or "?" that starts another
///    "name=value" parameter, so that a secret holding ";" or "?" is taken
///    whole; one in braces ("password={a;b}") runs to its closing brace.
///  - the password of the user information, where the URL's form has one:
///    after the "//" that follows the scheme ("jdbc:x://user:password@host"),
///    and Oracle's "jdbc:oracle:thin:user/password@host". It runs to the "@"
///    that a host follows. The user name stays.
/// Nowhere else is an "@" taken for user information: an embedded
/// database's path ("jdbc:h2:/data/p%@q/db") holds no secret.
std::vector<URLSecret> secretsOfURL(std::string_view url);

/// `url` with every secret it carries replaced by kSecretMask. Everything
/// else is kept as it stands, so that the URL stays readable.
std::string redactedURL(std::string_view url);

/// Every spelling of every secret in `url` (see URLSecret), each once,
/// longest first.
std::vector<std::string> secretsInURL(std::string_view url);

}  // namespace dq
