// libFuzzer target for what the host makes of outside text: the script
// parser and the JSON writer. A script never repeats what it types (a
// password) in its messages or its steps' descriptions, and the JSON of any
// value is valid JSON in valid UTF-8.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/script.h"
#include "platform/plist/plist.h"

namespace {

void check(bool condition, const char* what, std::string_view context = {}) {
    if (!condition) {
        std::fprintf(stderr, "host fuzzer: %s\n%.*s\n", what, static_cast<int>(context.size()), context.data());
        std::abort();
    }
}

// What the fuzzed script types: it must never be repeated.
constexpr std::string_view kSecret = "Pw0rd7f3a9cQ";

void checkScript(std::string_view bytes) {
    // Input that holds the secret itself may repeat it rightly (a title, a
    // control's name).
    if (bytes.find(kSecret) != std::string_view::npos) return;
    // The typed line lands between two halves of the input, so that what
    // follows it on its line, and around it, is the fuzzer's.
    const std::size_t half = bytes.size() / 2;
    const bool quoted = !bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 1);
    std::string script(bytes.substr(0, half));
    script += "\ntype passwordField ";
    script += quoted ? "\"" + std::string(kSecret) + " x\"" : std::string(kSecret);
    script += bytes.substr(half);
    auto result = host::parseScript(script);
    check(result.error.message.find(kSecret) == std::string::npos, "an error repeats what was typed",
          result.error.message);
    if (!result) return;
    for (const host::ScriptStep& step : *result.value) {
        check(step.text.find(kSecret) == std::string::npos, "a step's text repeats what was typed", step.text);
        const std::string described = step.step.description();
        check(described.find(kSecret) == std::string::npos, "a description repeats what was typed", described);
    }
}

// A strict reader of JSON (RFC 8259) in UTF-8, just to say yes or no.
class JsonChecker {
public:
    explicit JsonChecker(std::string_view text) : m_text(text) {}
    bool valid() {
        space();
        if (!value(0)) return false;
        space();
        return m_at == m_text.size();
    }

private:
    bool value(int depth) {
        if (depth > 1000 || m_at >= m_text.size()) return false;
        switch (m_text[m_at]) {
        case '{': return object(depth);
        case '[': return array(depth);
        case '"': return string();
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: return number();
        }
    }
    bool object(int depth) {
        ++m_at;
        space();
        if (take('}')) return true;
        for (;;) {
            space();
            if (!string()) return false;
            space();
            if (!take(':')) return false;
            space();
            if (!value(depth + 1)) return false;
            space();
            if (take('}')) return true;
            if (!take(',')) return false;
        }
    }
    bool array(int depth) {
        ++m_at;
        space();
        if (take(']')) return true;
        for (;;) {
            space();
            if (!value(depth + 1)) return false;
            space();
            if (take(']')) return true;
            if (!take(',')) return false;
        }
    }
    bool string() {
        if (!take('"')) return false;
        while (m_at < m_text.size()) {
            auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++m_at >= m_text.size()) return false;
                char e = m_text[m_at++];
                if (e == 'u') {
                    for (int i = 0; i < 4; ++i)
                        if (m_at >= m_text.size() || !std::isxdigit(static_cast<unsigned char>(m_text[m_at++])))
                            return false;
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
                continue;
            }
            if (!utf8()) return false;
        }
        return false;
    }
    bool utf8() {
        auto byte = [&](std::size_t k) { return static_cast<unsigned char>(m_text[k]); };
        unsigned char c = byte(m_at);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || m_at + n > m_text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((byte(m_at + k) & 0xC0) != 0x80) return false;
        if ((n == 2 && c < 0xC2) || (n == 3 && c == 0xE0 && byte(m_at + 1) < 0xA0) ||
            (n == 3 && c == 0xED && byte(m_at + 1) >= 0xA0) || (n == 4 && c == 0xF0 && byte(m_at + 1) < 0x90) ||
            (n == 4 && (c > 0xF4 || (c == 0xF4 && byte(m_at + 1) >= 0x90))))
            return false;
        m_at += n;
        return true;
    }
    bool number() {
        std::size_t start = m_at;
        take('-');
        if (take('0')) {
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits()) return false;
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return m_at > start;
    }
    bool digits() {
        std::size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
        return m_at > start;
    }
    bool word(std::string_view w) {
        if (m_text.substr(m_at, w.size()) != w) return false;
        m_at += w.size();
        return true;
    }
    bool take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    void space() {
        while (m_at < m_text.size() && std::string_view(" \t\n\r").find(m_text[m_at]) != std::string_view::npos) ++m_at;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

void checkJson(std::string_view bytes) {
    // Text of any bytes, as a value and as a key, and whatever the readers
    // make of the input.
    const std::string raw(bytes);
    ns::Dictionary d;
    d.setObject(ns::Value(raw), raw);
    std::string json = ns::plist::writeJson(ns::Value(d));
    check(JsonChecker(json).valid(), "the JSON of a text is not valid", json);
    if (auto read = ns::plist::parse(bytes); read.value) {
        json = ns::plist::writeJson(*read.value);
        check(JsonChecker(json).valid(), "the JSON of a property list is not valid", json);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkScript(bytes);
    checkJson(bytes);
    return 0;
}
