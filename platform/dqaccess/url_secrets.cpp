#include "platform/dqaccess/url_secrets.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace dq {

namespace {

using Span = std::pair<std::size_t, std::size_t>;  // [first, last) of a secret

bool nameSaysPassword(std::string_view name) {
    std::string lower;
    for (char c : name)
        if (c != ' ') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("password") != std::string::npos || lower.find("passwd") != std::string::npos ||
           lower == "pwd";
}

// The password of the user information, which ends at the last "@" before
// the first query or parameter separator (a password may hold an "@").
void addUserInformation(std::string_view url, std::vector<Span>& spans) {
    const std::size_t head = std::min(url.find('?'), url.find(';'));
    const std::string_view address = url.substr(0, std::min(head, url.size()));
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos) return;
    const std::size_t slashes = address.substr(0, at).find("//");
    // "//user:password@host" splits at the first colon; Oracle's
    // "thin:user/password@host" has no slashes before the "@" and splits at
    // the first slash.
    const std::size_t separator = slashes != std::string_view::npos ? address.find(':', slashes + 2)
                                                                     : address.find('/');
    if (separator == std::string_view::npos || separator >= at || separator + 1 == at) return;
    spans.emplace_back(separator + 1, at);
}

// Values of "name=value" parameters after "?", "&" or ";".
void addParameters(std::string_view url, std::vector<Span>& spans) {
    for (std::size_t start = url.find_first_of("?&;"); start != std::string_view::npos;) {
        const std::size_t first = start + 1;
        const std::size_t end = std::min(url.find_first_of("&;", first), url.size());
        const std::string_view parameter = url.substr(first, end - first);
        const std::size_t eq = parameter.find('=');
        if (eq != std::string_view::npos && eq + 1 < parameter.size() && nameSaysPassword(parameter.substr(0, eq)))
            spans.emplace_back(first + eq + 1, end);
        start = end < url.size() ? end : std::string_view::npos;
    }
}

std::vector<Span> secretSpans(std::string_view url) {
    std::vector<Span> spans;
    addUserInformation(url, spans);
    addParameters(url, spans);
    std::sort(spans.begin(), spans.end());
    // Spans that overlap become one, so that no part of either shows.
    std::vector<Span> merged;
    for (const Span& span : spans) {
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    return merged;
}

}  // namespace

std::string redactedURL(std::string_view url) {
    std::string text;
    std::size_t kept = 0;
    for (const auto& [first, last] : secretSpans(url)) {
        text.append(url.substr(kept, first - kept));
        text.append(kSecretMask);
        kept = last;
    }
    text.append(url.substr(kept));
    return text;
}

std::vector<std::string> secretsInURL(std::string_view url) {
    std::vector<std::string> secrets;
    for (const auto& [first, last] : secretSpans(url)) secrets.emplace_back(url.substr(first, last - first));
    // Longest first, so that a secret holding another is masked whole.
    std::stable_sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return secrets;
}

}  // namespace dq
