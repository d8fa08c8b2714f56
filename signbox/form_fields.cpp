// The connection form's one table: which field shows which connection key,
// and which interface reference fills it. The form, the template editing and
// the interface references all walk it, so a seventh field is one more line.
#include <array>

#include "platform/dqaccess/connection_keys.h"
#include "signbox/jdbc_signbox.h"

namespace signbox {

std::span<const JDBCSignbox::FormField> JDBCSignbox::formFields() {
    static constexpr std::array<FormField, 6> fields{{
        {dq::kUsernameKey, "usernameField", &JDBCSignbox::usernameField, ""},
        {dq::kPasswordKey, "passwordField", &JDBCSignbox::passwordField, ""},
        // Only a missing protocol is replaced: an empty one stays empty.
        {dq::kProtocolKey, "protocolField", &JDBCSignbox::protocolField, "jdbc"},
        {dq::kSubprotocolKey, "subprotocolField", &JDBCSignbox::subprotocolField, ""},
        {dq::kDriverNameKey, "jdbcDriverField", &JDBCSignbox::jdbcDriverField, ""},
        {dq::kSubnameKey, "parametersField", &JDBCSignbox::parametersField, ""},
    }};
    return fields;
}

const JDBCSignbox::FormField& JDBCSignbox::classPathField() {
    // Never filled from a connection dictionary, and written back only when
    // it is not empty: the form does not show the dictionary's class path.
    static constexpr FormField field{dq::kExtraClasspathKey, "classpathField", &JDBCSignbox::classpathField, ""};
    return field;
}

}  // namespace signbox
