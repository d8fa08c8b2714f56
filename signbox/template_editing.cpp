// Template editing: picking a template into the form, and creating,
// deleting, updating and renaming templates. Every change of the set but the
// creation of a blank template is saved at once.
#include <string>

#include "platform/appkit/alert.h"
#include "signbox/built_in_templates.h"
#include "signbox/jdbc_signbox.h"

namespace signbox {

void JDBCSignbox::selectLoginTemplate(const ns::View& sender) {
    ns::PopUpButton popup(sender);
    if (popup.indexOfSelectedItem() <= 0) {
        unselectTemplate();
        return;
    }
    deleteButton.setEnabled(true);
    updateConntDictButton.setEnabled(true);

    const std::string name = popup.title();
    // A record that is not a dictionary (an imported file may hold one) fills
    // the form like a record without keys.
    const ns::Dictionary* record = templateSet().dictionaryForKey(name);
    auto valueOf = [&](std::string_view key) { return record ? record->objectForKey(key) : ns::Value(); };

    for (const FormField& f : formFields()) (this->*f.field).setObjectValue(valueOf(f.key));

    // A template without a class path keeps the one the field already shows.
    ns::Value classpath = valueOf(classPathField().key);
    if (!classpath.stringOrEmpty().empty()) (this->*classPathField().field).setStringValue(classpath.stringOrEmpty());

    usernameField.selectText();
    templateNameField.setStringValue(name);
}

std::string JDBCSignbox::unusedTemplateName(const std::string& base) const {
    // Another template of that name is never replaced by a blank one: the new
    // template takes the first free numbered name instead.
    if (!templateSet().contains(base)) return base;
    for (int n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!templateSet().contains(candidate)) return candidate;
    }
}

void JDBCSignbox::newTemplate(const ns::View&) {
    const std::string name = unusedTemplateName(localized("UNTITLED"));
    if (!loginTemplatesDict) loginTemplatesDict.emplace();
    loginTemplatesDict->setObject(blankTemplateRecord(), name);
    templateNameField.setStringValue(name);
    clearFields();
    loadPopupList();
    selectTemplateItem(name);
}

void JDBCSignbox::deleteTemplate(const ns::View&) {
    const int index = templatePopup.indexOfSelectedItem();
    if (index <= 0) return;
    const std::string name = templatePopup.titleOfSelectedItem();
    if (loginTemplatesDict) loginTemplatesDict->removeObjectForKey(name);
    templatePopup.removeItemAtIndex(index);
    unselectTemplate();
    saveToDefaults();
}

void JDBCSignbox::updateConnectDictionary(const ns::View&) {
    const int index = templatePopup.indexOfSelectedItem();
    const std::string name = templatePopup.titleOfSelectedItem();
    if (index <= 0) return;

    // A new record replaces the old one whole, so a key the form no longer
    // holds is gone from the template too.
    ns::Dictionary record;
    for (const FormField& f : formFields()) record.setObject((this->*f.field).stringValue(), f.key);
    std::string classpath = (this->*classPathField().field).stringValue();
    if (!classpath.empty()) record.setObject(std::move(classpath), classPathField().key);

    if (!loginTemplatesDict) loginTemplatesDict.emplace();
    loginTemplatesDict->setObject(std::move(record), name);
    saveToDefaults();
}

bool JDBCSignbox::consentToReplace(const std::string& name) {
    const std::string title = localized("Confirm");
    const std::string message = localized("A Template Named %@ Already Exists. Do You Want To Replace It?");
    const std::string replace = localized("Replace");
    const std::string keep = localized("Cancel");
    return ns::NSRunAlertPanel(title, message, replace, keep, std::nullopt, name) == ns::toolkit::kAlertDefaultReturn;
}

void JDBCSignbox::setTemplateName(const ns::View&) {
    const int index = templatePopup.indexOfSelectedItem();
    const std::string oldName = templatePopup.titleOfSelectedItem();
    std::string newName = templateNameField.stringValue();
    if (newName.empty()) newName = localized("UNTITLED");
    if (index <= 0) return;
    if (newName == oldName) return;

    const std::string title = localized("Confirm");
    const std::string question = localized("Are You Sure You Want To Change The Template Name?");
    const std::string yes = localized("Yes");
    const std::string no = localized("No");
    if (ns::NSRunAlertPanel(title, "%@", yes, no, std::nullopt, question) != ns::toolkit::kAlertDefaultReturn) {
        templateNameField.setStringValue(oldName);
        return;
    }
    // The set holds one record per name: taking a name another template has
    // would drop that template, so the user decides first.
    if (templateSet().contains(newName) && !consentToReplace(newName)) {
        templateNameField.setStringValue(oldName);
        return;
    }
    const ns::Value* record = loginTemplatesDict ? loginTemplatesDict->find(oldName) : nullptr;
    if (!record) return;
    // Store under the new name before removing the old one.
    ns::Value moved = *record;
    loginTemplatesDict->setObject(std::move(moved), newName);
    loginTemplatesDict->removeObjectForKey(oldName);

    loadPopupList();
    selectTemplateItem(newName);
    saveToDefaults();
}

}  // namespace signbox
