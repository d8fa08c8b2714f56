// The secrets a connection URL can carry, found so that log lines and the
// adaptor's own messages can show the URL without them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dq {

/// The mask that stands for a secret. Its length is fixed, so that it does
/// not tell how long the secret was.
inline constexpr std::string_view kSecretMask = "********";

/// `url` with every secret it carries replaced by kSecretMask:
///  - the value of a query ("?a=b&c=d") or ";"-separated ("db;a=b") parameter
///    whose name, in any case, contains "password" or "passwd", or is "pwd";
///  - the password of the user information before "@": after the first ":"
///    in "//user:password@host", after the first "/" in Oracle's
///    "user/password@host". The user name stays.
/// Everything else is kept as it stands, so that the URL stays readable.
std::string redactedURL(std::string_view url);

/// The secrets that redactedURL() hides, as they appear in `url`, longest
/// first; empty values are left out.
std::vector<std::string> secretsInURL(std::string_view url);

}  // namespace dq
