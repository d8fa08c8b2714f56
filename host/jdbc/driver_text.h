// What a driver says, made safe to show: a driver may repeat the password it
// was given, or the URL with the secrets it carries, in its messages.
//
// A password may also be one of the driver's own words ("user" in H2's
// "Wrong user name or password"). Masking that word would garble the message
// and tell the password to anyone who knows the driver's wording. So where
// the driver can be asked again, its text is compared with what it says for
// a made-up password and URL secrets of the same shape: what is the same in
// both is the driver's own wording and stays; a secret where the two differ
// is the driver repeating it, and is masked.
#pragma once

#include <string>
#include <vector>

namespace jdbc {

/// The secrets to keep out of a driver's text: the password, then every
/// spelling of those the URL carries (see dq::secretsInURL), longest first.
/// Empty ones are left out.
std::vector<std::string> secretsOfConnection(const std::string& password, const std::string& url);

/// Whether a secret occurs anywhere in `text`, inside a word too, in any
/// ASCII letter case.
bool holdsSecret(const std::string& text, const std::vector<std::string>& secrets);

/// `text` with each occurrence of a secret replaced by dq::kSecretMask, for
/// text that cannot be compared with another answer of the driver. An
/// occurrence counts when it stands on its own: the characters just before
/// and after it are not letters or digits (bytes of non-ASCII characters
/// count as letters). This covers passwords of any length, a single
/// character too, without cutting into the driver's words: the password
/// "class" masks "class" in "wrong class", never in "subclass".
/// Only text that came from the driver goes through here, never the
/// adaptor's own wording around it.
std::string maskSecrets(std::string text, const std::vector<std::string>& secrets);

/// A connection to ask the driver for again, with made-up secrets in place
/// of the real ones.
struct DecoyConnection {
    std::string url;
    std::string password;
    /// False when a secret has nothing a decoy can change (no letter or
    /// digit outside percent escapes): a comparison would tell nothing.
    bool usable = true;
};

/// `password` and `url` with each secret replaced by one of the same shape:
/// every ASCII letter by another letter of its case, every digit by another
/// digit, every other non-ASCII character by a letter; punctuation and
/// percent escapes stay, so that the driver takes the URL apart as before
/// and says what it said, with the decoys where it repeats the secrets.
DecoyConnection decoyConnection(const std::string& password, const std::string& url);

/// `text`, which the driver gave for the real connection, with its secrets
/// masked by comparison with `decoyText`, which it gave for
/// decoyConnection(). Both are cut into words (runs of letters, digits and
/// non-ASCII characters) and single other characters, and lined up word by
/// word (by position when both have as many, else by their longest common
/// sequence). An occurrence of a secret, inside a word too and in any ASCII
/// letter case, is masked with
/// the words it touches when one of them differs from the decoy answer;
/// where every one of them is the same, it is the driver's own wording and
/// stays.
std::string maskSecretsComparing(const std::string& text, const std::vector<std::string>& secrets,
                                 const std::string& decoyText);

/// Answers a driver was found to give whatever the secrets: the comparison
/// met the very same text for the decoys. Such an answer met again, for any
/// password, is the driver's own wording and is shown whole without asking
/// the driver once more (a driver may make each refused login slower than
/// the one before, as H2 does). Kept per driver class and class path, for
/// the life of the process; thread-safe.
bool isKnownWording(const std::string& driver, const std::string& text);
void rememberWording(const std::string& driver, const std::string& text);

}  // namespace jdbc
