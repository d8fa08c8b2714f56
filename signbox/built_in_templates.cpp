#include "signbox/built_in_templates.h"

#include <unistd.h>

#include <climits>

#include "platform/defaults/user_defaults.h"
#include "platform/dqaccess/connection_keys.h"
#include "platform/plist/plist.h"

namespace signbox {

std::string localHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

ns::Dictionary builtInTemplates() {
    ns::Value parsed = ns::plist::propertyList(builtInTemplatesText(localHostName()));
    ns::Dictionary templates = parsed.dictionary() ? *parsed.dictionary() : ns::Dictionary();
    // The Oracle template's password is a setting, so that a site can change
    // it without a new build; the text's own value is its default.
    if (std::optional<std::string> password =
            ns::UserDefaults::standardUserDefaults().stringForKey(kOracleTemplatePasswordKey)) {
        if (ns::Dictionary* oracle = templates.find("Oracle") ? templates.find("Oracle")->dictionary() : nullptr)
            oracle->setObject(*password, dq::kPasswordKey);
    }
    return templates;
}

ns::Dictionary blankTemplateRecord() {
    ns::Value parsed = ns::plist::propertyList(kBlankTemplateRecordText);
    return parsed.dictionary() ? *parsed.dictionary() : ns::Dictionary();
}

}  // namespace signbox
