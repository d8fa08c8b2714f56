// The modeling tool's own adaptor: the connection panel asks it whether a
// connection will do, and it answers by the tool's own rule.
#pragma once

#include <string>

#include "platform/dqaccess/adaptor.h"

namespace modeling {

class ModelStoreAdaptor : public dq::Adaptor {
public:
    // The panel class that serves adaptors of this name is JDBCSignbox.
    std::string adaptorName() const override { return "JDBC"; }

    /// Accepts a connection the tool can keep its models in: a user name to
    /// keep them under and a database kind the tool has a model store for.
    /// Raises ns::Exception with the reason the panel shows otherwise.
    void assertConnectionDictionaryIsValid() override;
};

}  // namespace modeling
