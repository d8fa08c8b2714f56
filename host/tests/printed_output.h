// Reading what signbox-host printed: one OpenStep dictionary holding the
// states of `print` steps and the confirmed connection dictionary, or JSON
// Lines, one object for each.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/plist/plist.h"

namespace hosttest {

/// The whole output as the one dictionary it is, of the version the host writes.
inline ns::Dictionary parseOutput(const std::string& text) {
    auto parsed = ns::plist::parse(text);
    EXPECT_TRUE(parsed) << parsed.error.text() << "\n" << text;
    if (!parsed || !parsed.value->dictionary()) return {};
    const ns::Dictionary& output = *parsed.value->dictionary();
    EXPECT_EQ(output.objectForKey("formatVersion"), ns::Value("1")) << text;
    return output;
}

/// The states printed, then the connection dictionary when there is one;
/// nothing for an output that is empty.
inline std::vector<ns::Dictionary> printedDictionaries(const std::string& out) {
    std::vector<ns::Dictionary> result;
    if (out.empty()) return result;
    const ns::Dictionary output = parseOutput(out);
    if (const ns::Value* states = output.find("states"); states && states->array())
        for (const ns::Value& state : *states->array())
            if (state.dictionary()) result.push_back(*state.dictionary());
    if (const ns::Dictionary* connection = output.dictionaryForKey("connection")) result.push_back(*connection);
    return result;
}

/// The connection dictionary of an output that holds one.
inline ns::Dictionary parseDictionary(const std::string& text) {
    const ns::Dictionary output = parseOutput(text);
    const ns::Dictionary* connection = output.dictionaryForKey("connection");
    EXPECT_TRUE(connection) << text;
    return connection ? *connection : ns::Dictionary{};
}

/// JSON Lines, each line one object of the version the host writes.
inline std::vector<ns::Dictionary> jsonDocuments(const std::string& out) {
    std::vector<ns::Dictionary> documents;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "the last line is not ended";
        const std::string line = out.substr(start, end - start);
        auto parsed = ns::plist::parseJson(line);
        EXPECT_TRUE(parsed && parsed.value->dictionary()) << parsed.error.text() << "\n" << line;
        if (parsed && parsed.value->dictionary()) {
            EXPECT_EQ(parsed.value->dictionary()->objectForKey("formatVersion"), ns::Value::integer(1)) << line;
            documents.push_back(*parsed.value->dictionary());
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return documents;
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
