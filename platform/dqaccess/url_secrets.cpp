#include "platform/dqaccess/url_secrets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace dq {

namespace {

// The characters that separate the parts of a URL, where a driver that
// takes a URL apart may cut a secret that holds them.
constexpr std::string_view kURLSeparators = ";?&@/:#=,{}";

// URL forms whose user information before "@" is "user/password" without
// "//" before it. Compared without regard to case, as the drivers do.
constexpr std::array<std::string_view, 3> kSlashUserInformationForms = {
    "jdbc:oracle:thin:", "jdbc:oracle:oci:", "jdbc:oracle:oci8:"};

bool isAlphanumeric(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool nameSaysPassword(std::string_view name) {
    std::string lower;
    for (char c : name)
        if (c != ' ') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("password") != std::string::npos || lower.find("passwd") != std::string::npos ||
           lower == "pwd";
}

bool isHostCharacter(char c) { return isAlphanumeric(c) || c == '.' || c == '-' || c == '_' || c == '~' || c == '%'; }

// Whether `text` is a host with an optional port, or a comma list of them
// (MySQL's several hosts): what stands between "//" and the path when the
// URL has no user information.
bool isHostList(std::string_view text) {
    std::size_t i = 0;
    while (i <= text.size()) {
        if (i < text.size() && text[i] == '[') {
            const std::size_t close = text.find(']', i);
            if (close == std::string_view::npos) return false;
            i = close + 1;
        } else {
            while (i < text.size() && isHostCharacter(text[i])) ++i;
        }
        if (i < text.size() && text[i] == ':') {
            ++i;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        }
        if (i == text.size()) return true;
        if (text[i] != ',') return false;
        ++i;
    }
    return true;
}

// Whether a host starts at `at`, just after an "@": a host name or address,
// with its port, that the end of the URL, a path, a parameter or another
// host follows; an IPv6 address; Oracle's "//host" or its "(DESCRIPTION=…)".
bool hostStartsAt(std::string_view url, std::size_t at) {
    if (at >= url.size()) return false;
    if (url[at] == '[' || url[at] == '(' || url.substr(at, 2) == "//") return true;
    std::size_t end = at;
    while (end < url.size() && isHostCharacter(url[end])) ++end;
    if (end == at) return false;
    if (end < url.size() && url[end] == ':') {
        const std::size_t port = end + 1;
        for (end = port; end < url.size() && std::isdigit(static_cast<unsigned char>(url[end]));) ++end;
        if (end == port) return false;
    }
    return end == url.size() || std::string_view(":/?;,#").find(url[end]) != std::string_view::npos;
}

// The end of the password that starts at `first`: the first "@" that a host
// follows, so that a password may hold "@" itself ("//u:p@ss@db").
std::size_t passwordEnd(std::string_view url, std::size_t first) {
    for (std::size_t at = url.find('@', first); at != std::string_view::npos; at = url.find('@', at + 1))
        if (hostStartsAt(url, at + 1)) return at;
    return std::string_view::npos;
}

// Whether a "name=value" parameter starts just after the separator at `at`.
bool parameterStartsAt(std::string_view url, std::size_t at) {
    std::size_t end = at + 1;
    while (end < url.size() && std::string_view("?&;=/@{}#:").find(url[end]) == std::string_view::npos) ++end;
    return end > at + 1 && end < url.size() && url[end] == '=';
}

// Where the "//" of the URL's authority starts: right after the scheme and
// its subnames ("jdbc:mysql:", "jdbc:h2:tcp:"), never inside a path.
std::size_t authorityStart(std::string_view url) {
    const std::size_t slashes = url.find("//");
    if (slashes == std::string_view::npos || slashes == 0 || url[slashes - 1] != ':') return std::string_view::npos;
    for (std::size_t i = 0; i < slashes; ++i)
        if (!isAlphanumeric(url[i]) && std::string_view(":+.-").find(url[i]) == std::string_view::npos)
            return std::string_view::npos;
    return slashes + 2;
}

// The password of the user information, where the URL's form has one. Sets
// `after` to where the user information ends.
std::optional<URLSecret> userInformation(std::string_view url, std::size_t& after) {
    after = 0;
    std::size_t separator = std::string_view::npos;
    if (const std::size_t start = authorityStart(url); start != std::string_view::npos) {
        // With no user information, what comes before the path or the
        // parameters is a host: an "@" further on belongs to them.
        const std::size_t stop = std::min(url.find_first_of("/?;#", start), url.size());
        const std::string_view head = url.substr(start, stop - start);
        if (head.find('@') == std::string_view::npos && isHostList(head)) return std::nullopt;
        const std::size_t colon = url.find(':', start);
        if (colon == std::string_view::npos || url.find('@', start) < colon) return std::nullopt;
        separator = colon;
    } else {
        for (std::string_view form : kSlashUserInformationForms) {
            if (!startsWithIgnoringCase(url, form)) continue;
            const std::size_t slash = url.find('/', form.size());
            if (slash == std::string_view::npos || url.find('@', form.size()) < slash) return std::nullopt;
            separator = slash;
        }
        if (separator == std::string_view::npos) return std::nullopt;
    }
    std::size_t end = std::string_view::npos;
    // Oracle's quoted password ("scott/\"p@ss\"@host") ends at its quote.
    if (separator + 1 < url.size() && url[separator + 1] == '"') {
        const std::size_t quote = url.find('"', separator + 2);
        if (quote != std::string_view::npos && quote + 1 < url.size() && url[quote + 1] == '@') end = quote + 1;
    }
    if (end == std::string_view::npos) end = passwordEnd(url, separator + 1);
    if (end == std::string_view::npos || end == separator + 1) return std::nullopt;
    after = end + 1;
    return URLSecret{separator + 1, end, {}};
}

// The end of a parameter's value that starts at `first`.
std::size_t valueEnd(std::string_view url, std::size_t first) {
    if (first < url.size() && url[first] == '{') {
        // SQL Server's braces: "}}" inside stands for one "}".
        for (std::size_t i = first + 1; i < url.size(); ++i) {
            if (url[i] != '}') continue;
            if (i + 1 < url.size() && url[i + 1] == '}') {
                ++i;
                continue;
            }
            return i + 1;
        }
        return url.size();
    }
    for (std::size_t at = url.find_first_of("&;?", first); at != std::string_view::npos;
         at = url.find_first_of("&;?", at + 1))
        if (parameterStartsAt(url, at)) return at;
    return url.size();
}

void addParameters(std::string_view url, std::size_t from, std::vector<URLSecret>& secrets) {
    for (std::size_t at = url.find_first_of("?&;", from); at != std::string_view::npos;
         at = url.find_first_of("?&;", at + 1)) {
        if (!parameterStartsAt(url, at)) continue;
        const std::size_t eq = url.find('=', at);
        if (!nameSaysPassword(url.substr(at + 1, eq - at - 1))) continue;
        const std::size_t end = valueEnd(url, eq + 1);
        if (end > eq + 1) secrets.push_back(URLSecret{eq + 1, end, {}});
        at = end - 1;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text, bool plusIsSpace) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += plusIsSpace && text[i] == '+' ? ' ' : text[i];
        }
    }
    return decoded;
}

void addSpelling(std::vector<std::string>& spellings, std::string spelling) {
    if (!spelling.empty() && std::find(spellings.begin(), spellings.end(), spelling) == spellings.end())
        spellings.push_back(std::move(spelling));
}

std::vector<std::string> spellingsOf(std::string_view written) {
    std::vector<std::string> spellings;
    addSpelling(spellings, std::string(written));
    std::string read(written);
    if (read.size() >= 2 && read.front() == '"' && read.back() == '"')
        addSpelling(spellings, read.substr(1, read.size() - 2));
    if (read.size() >= 2 && read.front() == '{' && read.back() == '}') {
        read = read.substr(1, read.size() - 2);
        for (std::size_t at = read.find("}}"); at != std::string::npos; at = read.find("}}", at + 1)) read.erase(at, 1);
        addSpelling(spellings, read);
    }
    addSpelling(spellings, percentDecoded(read, false));
    addSpelling(spellings, percentDecoded(read, true));
    const std::size_t whole = spellings.size();
    for (std::size_t i = 0; i < whole; ++i) {
        const std::string spelling = spellings[i];
        if (spelling.find_first_of(kURLSeparators) == std::string::npos) continue;
        for (std::size_t first = 0; first <= spelling.size();) {
            const std::size_t end = std::min(spelling.find_first_of(kURLSeparators, first), spelling.size());
            addSpelling(spellings, spelling.substr(first, end - first));
            first = end + 1;
        }
    }
    return spellings;
}

}  // namespace

std::vector<URLSecret> secretsOfURL(std::string_view url) {
    std::vector<URLSecret> secrets;
    std::size_t after = 0;
    if (std::optional<URLSecret> password = userInformation(url, after)) secrets.push_back(*password);
    addParameters(url, after, secrets);
    std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Secrets that overlap become one, so that no part of either shows.
    std::vector<URLSecret> merged;
    for (const URLSecret& secret : secrets) {
        if (!merged.empty() && secret.first <= merged.back().last)
            merged.back().last = std::max(merged.back().last, secret.last);
        else
            merged.push_back(secret);
    }
    for (URLSecret& secret : merged)
        secret.spellings = spellingsOf(url.substr(secret.first, secret.last - secret.first));
    return merged;
}

std::string redactedURL(std::string_view url) {
    std::string text;
    std::size_t kept = 0;
    for (const URLSecret& secret : secretsOfURL(url)) {
        text.append(url.substr(kept, secret.first - kept));
        text.append(kSecretMask);
        kept = secret.last;
    }
    text.append(url.substr(kept));
    return text;
}

std::vector<std::string> secretsInURL(std::string_view url) {
    std::vector<std::string> spellings;
    for (const URLSecret& secret : secretsOfURL(url))
        for (const std::string& spelling : secret.spellings) addSpelling(spellings, spelling);
    // Longest first, so that a secret holding another is masked whole.
    std::stable_sort(spellings.begin(), spellings.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return spellings;
}

}  // namespace dq
