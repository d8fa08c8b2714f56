// The template store: the template set loaded at start-up, the template
// pop-up built from it, and the set saved into the host's defaults domain.
#include <utility>

#include "platform/defaults/user_defaults.h"
#include "signbox/built_in_templates.h"
#include "signbox/jdbc_signbox.h"

namespace signbox {

namespace {

constexpr std::string_view kTemplatesKey = "JDBC_LOGIN_TEMPLATES";
constexpr std::string_view kHostDomain = "DQModeler";

}  // namespace

void JDBCSignbox::loadTemplatesAtStartUp() {
    // The read goes along the whole search list; a missing key, a value that
    // is not a dictionary and an empty set all start from the built-in
    // templates. Nothing is written back until something changes.
    std::optional<ns::Dictionary> saved = ns::UserDefaults::standardUserDefaults().dictionaryForKey(kTemplatesKey);
    if (!saved || saved->count() == 0) saved = builtInTemplates();
    loginTemplatesDict = std::move(saved);
}

void JDBCSignbox::loadPopupList() {
    // Looked up on every call, so the title follows the strings table.
    std::string placeholder = localized("Pick Template");
    templatePopup.removeAllItems();
    templatePopup.addItemsWithTitles(templateSet().allKeys());
    templatePopup.insertItemWithTitle(placeholder, 0);
    templatePopup.selectItemAtIndex(0);
    templatePopup.synchronizeTitleAndSelectedItem();
}

void JDBCSignbox::saveToDefaults() {
    ns::UserDefaults& defaults = ns::UserDefaults::standardUserDefaults();
    ns::Dictionary domain = defaults.persistentDomainForName(kHostDomain).value_or(ns::Dictionary());
    domain.setObject(templateSet(), kTemplatesKey);
    // A failed store changes nothing here: the set in memory keeps every
    // change, and the defaults report the failure themselves.
    (void)defaults.setPersistentDomain(std::move(domain), kHostDomain);
}

}  // namespace signbox
