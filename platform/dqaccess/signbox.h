// The framework's abstract connection panel.
#pragma once

#include <optional>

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
};

}  // namespace dq
