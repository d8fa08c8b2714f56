/*
 * Collects a connection's secrets and masks them in text. maskSecrets works through the list in
 * the order given, so it relies on the longest-first order that secretsOfConnection sets up.
 */
#include "host/jdbc/driver_text.h"

#include <algorithm>

#include "platform/dqaccess/url_secrets.h"

namespace jdbc {

namespace {

bool isWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

}  // namespace

std::vector<std::string> secretsOfConnection(const std::string& password, const std::string& url) {
    std::vector<std::string> secrets;
    if (!password.empty()) secrets.push_back(password);
    for (std::string& secret : dq::secretsInURL(url))
        if (std::find(secrets.begin(), secrets.end(), secret) == secrets.end()) secrets.push_back(std::move(secret));
    // Longest first, so that a secret that holds another is masked whole.
    std::stable_sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return secrets;
}

std::string maskSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        for (std::size_t at = text.find(secret); at != std::string::npos;) {
            const std::size_t end = at + secret.size();
            const bool alone = (at == 0 || !isWordByte(static_cast<unsigned char>(text[at - 1]))) &&
                               (end == text.size() || !isWordByte(static_cast<unsigned char>(text[end])));
            if (!alone) {
                // Advances by one byte, since a standalone occurrence can overlap a rejected one:
                // for "a-a" in "xa-a-a", the match at 1 follows a letter, but the one at 3 is
                // masked.
                at = text.find(secret, at + 1);
                continue;
            }
            text.replace(at, secret.size(), dq::kSecretMask);
            // Resumes behind the mask, so the loop ends even if the mask itself contains the
            // secret.
            at = text.find(secret, at + dq::kSecretMask.size());
        }
    }
    return text;
}

}  // namespace jdbc
