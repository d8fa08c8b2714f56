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

    /// Called by a panel when it shows its window for a run that validates
    /// what the user confirms, with the dictionary the form starts from: a
    /// chance to get ready for assertConnectionDictionaryIsValid while the
    /// user types. Returns at once and shows nothing; anything that goes
    /// wrong is left for the validation to report. Does nothing by default.
    virtual void prepareForValidation(const ns::Dictionary& /*dictionary*/) {}

    /// For log lines; never shows a password.
    std::string description() const override;

private:
    std::optional<ns::Dictionary> m_connectionDictionary;
};

}  // namespace dq
