// The template store: the template set loaded at start-up, the template
// pop-up built from it, and the set saved into the host's defaults domain.
#include <string>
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
    //
    // The set and the baseline of the first save come from one read of the
    // domain: read twice, another panel's save landing in between would
    // make this panel's first save remove that panel's new template, or
    // bring back one it deleted.
    ns::UserDefaults& defaults = ns::UserDefaults::standardUserDefaults();
    ns::UserDefaults::KeyInDomain found = defaults.objectForKeyWithDomain(kTemplatesKey, kHostDomain);
    std::optional<ns::Dictionary> saved;
    if (ns::Dictionary* set = found.value.dictionary()) saved = std::move(*set);
    if (!saved || saved->count() == 0) saved = builtInTemplates();
    loginTemplatesDict = std::move(saved);
    m_templatesAsSaved = storedTemplates(found.domain);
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

void JDBCSignbox::selectTemplateItem(const std::string& name) {
    // Index 0 is the placeholder item. A template named like the placeholder
    // still has an item of its own after it, and that is the one to select.
    // The set holds one record per name, so one item after the placeholder
    // has the name; the search starts from the end, where a new or renamed
    // template's item is, and reads one title at a time rather than copying
    // the list.
    for (int i = templatePopup.numberOfItems() - 1; i >= 1; --i) {
        if (templatePopup.itemTitleAtIndex(i) == name) {
            templatePopup.selectItemAtIndex(i);
            return;
        }
    }
}

void JDBCSignbox::saveToDefaults() { saveTemplates(TemplateSave::OwnChanges); }

void JDBCSignbox::saveTemplates(TemplateSave how) {
    ns::UserDefaults& defaults = ns::UserDefaults::standardUserDefaults();
    std::optional<ns::Dictionary> stored = defaults.persistentDomainForName(kHostDomain);
    // Another panel may have saved its own templates since this one last
    // saved. Edits apply only the templates this panel added, changed or
    // removed since then, so that both panels keep their work; an import
    // puts its set in place of whatever is stored.
    ns::Dictionary set = how == TemplateSave::WholeSet
                             ? templateSet()
                             : ns::defaults::mergeChanges(storedTemplates(stored), m_templatesAsSaved, templateSet(), 0);
    ns::Dictionary domain = stored ? std::move(*stored) : ns::Dictionary();
    domain.setObject(std::move(set), kTemplatesKey);
    // A failed store changes nothing here: the set in memory keeps every
    // change, the defaults keep the domain to store it later and report the
    // failure themselves, and the next save applies this one's changes again.
    if (!defaults.setPersistentDomain(std::move(domain), kHostDomain)) return;
    takeStoredTemplates(defaults);
}

void JDBCSignbox::takeStoredTemplates(ns::UserDefaults& defaults) {
    // The panel goes on from what is stored now, which holds what other
    // panels saved meanwhile, so that the pop-up shows what the next start
    // will show and the next save is compared against what is really there.
    ns::Dictionary stored = storedTemplates(defaults.persistentDomainForName(kHostDomain));
    m_templatesAsSaved = stored;
    if (stored == templateSet()) return;
    // Only the pop-up's items change: the selected template stays selected
    // when it is still there, and the form and the name field keep what the
    // user entered.
    const std::string selected = templatePopup.indexOfSelectedItem() > 0 ? templatePopup.titleOfSelectedItem() : "";
    loginTemplatesDict = std::move(stored);
    loadPopupList();
    if (!selected.empty()) selectTemplateItem(selected);
}

}  // namespace signbox
