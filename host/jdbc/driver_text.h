// What a driver says, made safe to show: a driver may repeat the password it
// was given, or the URL with the secrets it carries, in its messages.
#pragma once

#include <string>
#include <vector>

namespace jdbc {

/// The secrets to keep out of a driver's text: the password, then those the
/// URL carries (see dq::secretsInURL). Empty ones are left out.
std::vector<std::string> secretsOfConnection(const std::string& password, const std::string& url);

/// `text` with each occurrence of a secret replaced by dq::kSecretMask.
/// An occurrence counts when it stands on its own: the characters just
/// before and after it are not letters or digits (bytes of non-ASCII
/// characters count as letters). This covers passwords of any length, a
/// single character too, without cutting into the driver's words: the
/// password "class" masks "class" in "wrong class", never in "subclass".
/// Only text that came from the driver goes through here, never the
/// adaptor's own wording around it.
std::string maskSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace jdbc
