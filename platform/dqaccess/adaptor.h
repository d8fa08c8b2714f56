// The framework's adaptor: holds a connection dictionary and checks it.
#pragma once

#include <optional>
#include <string>

#include "platform/runtime/object.h"
#include "platform/values/value.h"

namespace dq {

class Adaptor : public ns::Object {
public:
    /// The adaptor's kind ("JDBC"): the framework picks the panel class by it.
    virtual std::string adaptorName() const = 0;

    /// The connection dictionary last set, or none.
    virtual std::optional<ns::Dictionary> connectionDictionary() const { return m_connectionDictionary; }
    /// Replaces the connection dictionary; the adaptor keeps its own copy.
    virtual void setConnectionDictionary(std::optional<ns::Dictionary> dictionary) {
        m_connectionDictionary = std::move(dictionary);
    }
    /// Returns when the connection dictionary is valid; raises an exception
    /// whose reason the user must read otherwise.
    virtual void assertConnectionDictionaryIsValid() = 0;

    /// For log lines; never shows a password.
    std::string description() const override;

private:
    std::optional<ns::Dictionary> m_connectionDictionary;
};

}  // namespace dq
