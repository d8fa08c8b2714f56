// The connection form: seven text fields that show a connection dictionary
// and read it back, with every key the form does not show carried through
// from the dictionary last given.
#include <string>
#include <vector>

#include "platform/appkit/panels.h"
#include "platform/foundation/process_info.h"
#include "signbox/jdbc_signbox.h"

namespace signbox {

void JDBCSignbox::setConnectionDictionary(const std::optional<ns::Dictionary>& dictionary) {
    // An absent dictionary counts as an empty one.
    auto lookUp = [&](std::string_view key) { return dictionary ? dictionary->objectForKey(key) : ns::Value(); };
    ns::Value protocol = lookUp("protocol");
    ns::Value subprotocol = lookUp("subprotocol");
    ns::Value username = lookUp("username");
    ns::Value password = lookUp("password");
    ns::Value driverName = lookUp("JDBCDriverName");
    ns::Value subname = lookUp("subname");

    // Only a missing value is replaced: an empty protocol stays empty.
    if (protocol.isNone()) protocol = ns::Value("jdbc");
    for (ns::Value* v : {&subprotocol, &username, &password, &driverName, &subname})
        if (v->isNone()) *v = ns::Value("");

    extraInfoDictionary.reset();
    unselectTemplate();
    // A copy of its own, so later changes to the caller's dictionary never
    // reach the panel.
    extraInfoDictionary = dictionary;

    // A value of another kind than text goes to its field as it is; what the
    // field then shows is what a later read gives back.
    usernameField.setObjectValue(username);
    passwordField.setObjectValue(password);
    protocolField.setObjectValue(protocol);
    subprotocolField.setObjectValue(subprotocol);
    jdbcDriverField.setObjectValue(driverName);
    parametersField.setObjectValue(subname);
    usernameField.selectText();
}

ns::Dictionary JDBCSignbox::connectionDictionary() const {
    ns::Dictionary result = extraInfoDictionary ? *extraInfoDictionary : ns::Dictionary();
    result.setObject(usernameField.stringValue(), "username");
    result.setObject(passwordField.stringValue(), "password");
    result.setObject(protocolField.stringValue(), "protocol");
    result.setObject(subprotocolField.stringValue(), "subprotocol");
    result.setObject(jdbcDriverField.stringValue(), "JDBCDriverName");
    result.setObject(parametersField.stringValue(), "subname");
    // An empty class-path field keeps whatever class path came with the
    // dictionary, since the form never shows that one.
    std::string classpath = classpathField.stringValue();
    if (!classpath.empty()) result.setObject(std::move(classpath), "extraClasspath");
    return result;
}

void JDBCSignbox::clearFields() {
    for (const ns::TextField* field : {&usernameField, &passwordField, &protocolField, &subprotocolField,
                                       &jdbcDriverField, &parametersField, &classpathField})
        field->setStringValue("");
    usernameField.selectText();
}

void JDBCSignbox::unselectTemplate() {
    templateNameField.setStringValue("");
    templatePopup.selectItemAtIndex(0);
    templatePopup.synchronizeTitleAndSelectedItem();
    clearFields();
    updateConntDictButton.setEnabled(false);
    deleteButton.setEnabled(false);
}

void JDBCSignbox::setClasspath(const ns::View&) {
    std::vector<std::string> types{"zip", "jar"};
    ns::OpenPanel& chooser = ns::OpenPanel::openPanel();
    chooser.setAllowsMultipleSelection(false);
    chooser.setCanChooseDirectories(true);
    chooser.setCanChooseFiles(true);
    int result = chooser.runModalForDirectory(ns::NSHomeDirectory(), std::nullopt, std::move(types));
    classpathField.setStringValue(result == ns::NSOKButton ? chooser.filename() : std::string());
}

}  // namespace signbox
