// The template store: the template set loaded at start-up, the template
// pop-up built from it, and the set saved into the host's defaults domain.
#include <utility>

#include "platform/defaults/domain_merge.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dqaccess/host_domain.h"
#include "signbox/built_in_templates.h"
#include "signbox/jdbc_signbox.h"

namespace signbox {

namespace {

constexpr std::string_view kTemplatesKey = "JDBC_LOGIN_TEMPLATES";
constexpr std::string_view kHostDomain = dq::kHostDomainName;

// The template set a stored domain holds; none (a value that is no
// dictionary, or no domain) is an empty one.
ns::Dictionary storedTemplates(const std::optional<ns::Dictionary>& domain) {
    const ns::Dictionary* set = domain ? domain->dictionaryForKey(kTemplatesKey) : nullptr;
    return set ? *set : ns::Dictionary();
}

}  // namespace

void JDBCSignbox::loadTemplatesAtStartUp() {
    // The read goes along the whole search list; a missing key, a value that
    // is not a dictionary and an empty set all start from the built-in
    // templates. Nothing is written back until something changes.
    ns::UserDefaults& defaults = ns::UserDefaults::standardUserDefaults();
    std::optional<ns::Dictionary> saved = defaults.dictionaryForKey(kTemplatesKey);
    if (!saved || saved->count() == 0) saved = builtInTemplates();
    loginTemplatesDict = std::move(saved);
    m_templatesAsSaved = storedTemplates(defaults.persistentDomainForName(kHostDomain));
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
    std::optional<ns::Dictionary> stored = defaults.persistentDomainForName(kHostDomain);
    // Another panel may have saved its own templates since this one last
    // saved: only the templates this panel added, changed or removed since
    // then are applied, so that both panels keep their work.
    ns::Dictionary set = ns::defaults::mergeChanges(storedTemplates(stored), m_templatesAsSaved, templateSet(), 0);
    ns::Dictionary domain = stored ? std::move(*stored) : ns::Dictionary();
    domain.setObject(std::move(set), kTemplatesKey);
    // A failed store changes nothing here: the set in memory keeps every
    // change, the defaults keep the domain to store it later and report the
    // failure themselves, and the next save applies this one's changes again.
    if (defaults.setPersistentDomain(std::move(domain), kHostDomain)) m_templatesAsSaved = templateSet();
}

}  // namespace signbox
