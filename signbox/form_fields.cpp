// The connection form's one table: which field shows which connection key,
// and which interface reference fills it. The form, the template editing and
// the interface references all walk it, so a seventh field is one more line.
#include <array>

#include "signbox/jdbc_signbox.h"

namespace signbox {

std::span<const JDBCSignbox::FormField> JDBCSignbox::formFields() {
    static constexpr std::array<FormField, 6> fields{{
        {"username", "usernameField", &JDBCSignbox::usernameField, ""},
        {"password", "passwordField", &JDBCSignbox::passwordField, ""},
        // Only a missing protocol is replaced: an empty one stays empty.
        {"protocol", "protocolField", &JDBCSignbox::protocolField, "jdbc"},
        {"subprotocol", "subprotocolField", &JDBCSignbox::subprotocolField, ""},
        {"JDBCDriverName", "jdbcDriverField", &JDBCSignbox::jdbcDriverField, ""},
        {"subname", "parametersField", &JDBCSignbox::parametersField, ""},
    }};
    return fields;
}

const JDBCSignbox::FormField& JDBCSignbox::classPathField() {
    // Never filled from a connection dictionary, and written back only when
    // it is not empty: the form does not show the dictionary's class path.
    static constexpr FormField field{"extraClasspath", "classpathField", &JDBCSignbox::classpathField, ""};
    return field;
}

}  // namespace signbox
