// Reading what signbox-host printed: property lists one after another, each
// beginning with a "{" line (the states of `print` steps, then the confirmed
// connection dictionary).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/plist/plist.h"

namespace hosttest {

inline ns::Dictionary parseDictionary(const std::string& text) {
    auto parsed = ns::plist::parse(text);
    EXPECT_TRUE(parsed) << parsed.error.text() << "\n" << text;
    if (!parsed || !parsed.value->dictionary()) return {};
    return *parsed.value->dictionary();
}

inline std::vector<ns::Dictionary> printedDictionaries(const std::string& out) {
    std::vector<ns::Dictionary> result;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t next = out.find("\n{", start + 1);
        std::size_t end = next == std::string::npos ? out.size() : next + 1;
        result.push_back(parseDictionary(out.substr(start, end - start)));
        start = end;
    }
    return result;
}

/// The text at a path of keys; "<missing KEY>" when a step is not there.
inline std::string stringAt(const ns::Dictionary& d, std::initializer_list<const char*> path) {
    const ns::Dictionary* at = &d;
    std::size_t i = 0;
    for (const char* key : path) {
        if (!at) return "<missing " + std::string(key) + ">";
        if (++i == path.size()) {
            const std::string* s = at->stringForKey(key);
            return s ? *s : "<missing " + std::string(key) + ">";
        }
        at = at->dictionaryForKey(key);
    }
    return {};
}

/// The messages of the alerts a printed state lists.
inline std::vector<std::string> alertMessages(const ns::Dictionary& state) {
    std::vector<std::string> messages;
    const ns::Value* alerts = state.find("alerts");
    if (!alerts || !alerts->array()) return messages;
    for (const auto& alert : *alerts->array())
        if (alert.dictionary() && alert.dictionary()->stringForKey("message"))
            messages.push_back(*alert.dictionary()->stringForKey("message"));
    return messages;
}

}  // namespace hosttest
