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
    // Taken before the form is cleared: `dictionary` may be the panel's own.
    std::vector<ns::Value> values;
    for (const FormField& f : formFields()) {
        ns::Value value = dictionary ? dictionary->objectForKey(f.key) : ns::Value();
        // Only a missing value is replaced: an empty text stays empty.
        values.push_back(value.isNone() ? ns::Value(std::string(f.absentAs)) : std::move(value));
    }

    extraInfoDictionary.reset();
    unselectTemplate();
    // A copy of its own, so later changes to the caller's dictionary never
    // reach the panel.
    extraInfoDictionary = dictionary;

    // A value of another kind than text goes to its field as it is; what the
    // field then shows is what a later read gives back.
    for (std::size_t i = 0; i < formFields().size(); ++i) (this->*formFields()[i].field).setObjectValue(values[i]);
    usernameField.selectText();
}

ns::Dictionary JDBCSignbox::connectionDictionary() const {
    ns::Dictionary result = extraInfoDictionary ? *extraInfoDictionary : ns::Dictionary();
    for (const FormField& f : formFields()) result.setObject((this->*f.field).stringValue(), f.key);
    // An empty class-path field keeps whatever class path came with the
    // dictionary, since the form never shows that one.
    std::string classpath = (this->*classPathField().field).stringValue();
    if (!classpath.empty()) result.setObject(std::move(classpath), classPathField().key);
    return result;
}

void JDBCSignbox::clearFields() {
    for (const FormField& f : formFields()) (this->*f.field).setStringValue("");
    (this->*classPathField().field).setStringValue("");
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
