/*
 * Collects command-line words into a dictionary of defaults in one pass, stepping over the value
 * of each pair it takes.
 */
#include "platform/defaults/argument_domain.h"

#include "platform/plist/plist.h"

namespace ns::defaults {

Dictionary argumentDomainFrom(const std::vector<std::string>& arguments) {
    Dictionary domain;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Skipped words consume nothing: in "file -A 1" the scan passes "file" and still pairs A
        // with 1.
        if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') continue;
        if (i + 1 >= arguments.size()) break;
        const std::string& text = arguments[++i];
        Value parsed = plist::propertyList(text);
        domain.setObject(parsed.isNone() ? Value(text) : std::move(parsed), std::string_view(arg).substr(1));
    }
    return domain;
}

}  // namespace ns::defaults
