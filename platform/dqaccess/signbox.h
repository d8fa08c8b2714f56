// The framework's abstract connection panel.
#pragma once

#include <optional>
#include <string>

#include "platform/dqaccess/adaptor.h"
#include "platform/runtime/object.h"
#include "platform/values/value.h"

namespace dq {

class Signbox : public ns::Object {
public:
    ns::Object* init() override { return this; }

    /// Shows the panel for `adaptor` and returns the connection dictionary the
    /// user confirmed, or none when the user cancelled.
    virtual std::optional<ns::Dictionary> runPanelForAdaptor(Adaptor* adaptor, bool validate,
                                                             bool allowsCreation) = 0;
    virtual std::optional<ns::Dictionary> administrativeConnectionDictionaryForAdaptor(Adaptor* adaptor) = 0;

    /// Why the panel cannot be shown (its window could not be loaded), or
    /// none when it can. A run of such a panel only says so and returns none,
    /// which a caller would otherwise take for the user's cancel.
    virtual std::optional<std::string> unavailableReason() const { return std::nullopt; }
};

}  // namespace dq
