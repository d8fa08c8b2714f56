#include "host/jdbc/driver_text.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <utility>

#include "platform/dqaccess/url_secrets.h"

namespace jdbc {

namespace {

using Span = std::pair<std::size_t, std::size_t>;  // [first, last) of the text

// Lining up longer answers word by word would cost more than they are worth:
// past this many words on either side every word counts as differing, which
// masks every secret in them.
constexpr std::size_t kMaxComparedWords = 2000;

bool isWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::vector<Span> wordsOf(std::string_view text) {
    std::vector<Span> words;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i + 1;
        if (isWordByte(static_cast<unsigned char>(text[i])))
            while (end < text.size() && isWordByte(static_cast<unsigned char>(text[end]))) ++end;
        words.emplace_back(i, end);
        i = end;
    }
    return words;
}

// For each word of `a`, whether it differs from the word of `b` it lines up
// with, or has none.
std::vector<bool> differingWords(std::string_view a, const std::vector<Span>& wa, std::string_view b,
                                 const std::vector<Span>& wb) {
    auto word = [](std::string_view text, const Span& s) { return text.substr(s.first, s.second - s.first); };
    std::vector<bool> differs(wa.size(), true);
    if (wa.size() == wb.size()) {
        for (std::size_t i = 0; i < wa.size(); ++i) differs[i] = word(a, wa[i]) != word(b, wb[i]);
        return differs;
    }
    if (wa.size() > kMaxComparedWords || wb.size() > kMaxComparedWords) return differs;
    // The longest common sequence of words, then walked back to line them up.
    const std::size_t n = wa.size(), m = wb.size();
    std::vector<std::uint16_t> length((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return length[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            at(i, j) = word(a, wa[i]) == word(b, wb[j]) ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                                                        : std::max(at(i + 1, j), at(i, j + 1));
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (word(a, wa[i]) == word(b, wb[j])) {
            differs[i] = false;
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return differs;
}

char differentCharacter(std::mt19937& random, char c, char first, int count) {
    std::uniform_int_distribution<int> pick(1, count - 1);
    return static_cast<char>(first + (c - first + pick(random)) % count);
}

// `secret` with the same shape and none of its letters or digits; sets
// `changed` when there was something to change.
std::string decoyOf(std::string_view secret, std::mt19937& random, bool& changed) {
    std::string decoy;
    for (std::size_t i = 0; i < secret.size(); ++i) {
        const char c = secret[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%' && i + 2 < secret.size() && isHexDigit(secret[i + 1]) && isHexDigit(secret[i + 2])) {
            decoy.append(secret.substr(i, 3));
            i += 2;
        } else if (c >= '0' && c <= '9') {
            decoy += differentCharacter(random, c, '0', 10);
            changed = true;
        } else if (c >= 'a' && c <= 'z') {
            decoy += differentCharacter(random, c, 'a', 26);
            changed = true;
        } else if (c >= 'A' && c <= 'Z') {
            decoy += differentCharacter(random, c, 'A', 26);
            changed = true;
        } else if (byte >= 0x80) {
            // One letter for a whole UTF-8 character: still part of a word.
            while (i + 1 < secret.size() && (static_cast<unsigned char>(secret[i + 1]) & 0xC0) == 0x80) ++i;
            decoy += differentCharacter(random, 'a', 'a', 26);
            changed = true;
        } else {
            decoy += c;
        }
    }
    return decoy;
}

// Few drivers give many answers that hold a password: past this many the
// set starts again rather than grow for ever.
constexpr std::size_t kMaxKnownWordings = 256;

std::mutex g_wordingMutex;
std::set<std::pair<std::string, std::string>> g_knownWordings;

}  // namespace

bool isKnownWording(const std::string& driver, const std::string& text) {
    std::lock_guard lock(g_wordingMutex);
    return g_knownWordings.count({driver, text}) != 0;
}

void rememberWording(const std::string& driver, const std::string& text) {
    std::lock_guard lock(g_wordingMutex);
    if (g_knownWordings.size() >= kMaxKnownWordings) g_knownWordings.clear();
    g_knownWordings.emplace(driver, text);
}

std::vector<std::string> secretsOfConnection(const std::string& password, const std::string& url) {
    std::vector<std::string> secrets;
    if (!password.empty()) secrets.push_back(password);
    for (std::string& secret : dq::secretsInURL(url))
        if (std::find(secrets.begin(), secrets.end(), secret) == secrets.end()) secrets.push_back(std::move(secret));
    // Longest first, so that a secret that holds another is masked whole.
    std::stable_sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return secrets;
}

bool holdsSecret(const std::string& text, const std::vector<std::string>& secrets) {
    const std::string lowerText = asciiLower(text);
    return std::any_of(secrets.begin(), secrets.end(), [&](const std::string& secret) {
        return !secret.empty() && lowerText.find(asciiLower(secret)) != std::string::npos;
    });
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

DecoyConnection decoyConnection(const std::string& password, const std::string& url) {
    std::random_device seed;
    std::mt19937 random(seed());
    DecoyConnection decoy;
    if (!password.empty()) {
        bool changed = false;
        decoy.password = decoyOf(password, random, changed);
        decoy.usable = decoy.usable && changed;
    }
    std::size_t kept = 0;
    for (const dq::URLSecret& secret : dq::secretsOfURL(url)) {
        bool changed = false;
        decoy.url.append(url, kept, secret.first - kept);
        const std::string_view written = std::string_view(url).substr(secret.first, secret.last - secret.first);
        decoy.url.append(decoyOf(written, random, changed));
        decoy.usable = decoy.usable && changed;
        kept = secret.last;
    }
    decoy.url.append(url, kept);
    return decoy;
}

std::string maskSecretsComparing(const std::string& text, const std::vector<std::string>& secrets,
                                 const std::string& decoyText) {
    const std::vector<Span> words = wordsOf(text);
    const std::vector<bool> differs = differingWords(text, words, decoyText, wordsOf(decoyText));

    // Each occurrence is judged once, the longest secrets first; a shorter
    // one inside an occurrence already judged goes with it.
    std::vector<Span> judged;
    std::vector<Span> masked;
    auto overlapsJudged = [&](const Span& s) {
        return std::any_of(judged.begin(), judged.end(),
                           [&](const Span& j) { return s.first < j.second && j.first < s.second; });
    };
    // Found without regard to ASCII case, since a driver may repeat a secret
    // in capitals; the comparison keeps that from touching its own words.
    const std::string lowerText = asciiLower(text);
    for (const std::string& original : secrets) {
        const std::string secret = asciiLower(original);
        if (secret.empty()) continue;
        for (std::size_t at = lowerText.find(secret); at != std::string::npos; at = lowerText.find(secret, at + 1)) {
            const Span occurrence{at, at + secret.size()};
            if (overlapsJudged(occurrence)) continue;
            judged.push_back(occurrence);
            // The words the occurrence touches, found by their ends.
            auto first = std::upper_bound(words.begin(), words.end(), occurrence.first,
                                          [](std::size_t offset, const Span& w) { return offset < w.second; });
            auto last = std::lower_bound(first, words.end(), occurrence.second,
                                         [](const Span& w, std::size_t offset) { return w.first < offset; });
            bool repeated = false;
            for (auto w = first; w != last; ++w) repeated = repeated || differs[w - words.begin()];
            if (repeated) masked.emplace_back(first->first, (last - 1)->second);
        }
    }

    std::sort(masked.begin(), masked.end());
    std::string shown;
    std::size_t kept = 0;
    for (const Span& span : masked) {
        if (span.second <= kept) continue;
        if (span.first >= kept) {
            shown.append(text, kept, span.first - kept);
            shown.append(dq::kSecretMask);
        }
        kept = span.second;
    }
    shown.append(text, kept);
    return shown;
}

}  // namespace jdbc
