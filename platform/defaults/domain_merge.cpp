#include "platform/defaults/domain_merge.h"

namespace ns::defaults {

Dictionary mergeDomainChanges(const Dictionary& current, const Dictionary& base, const Dictionary& desired) {
    Dictionary result = current;
    for (const auto& [key, value] : base)
        if (!desired.contains(key)) result.removeObjectForKey(key);
    for (const auto& [key, value] : desired) {
        const Value* before = base.find(key);
        if (!before || !(*before == value)) result.setObject(value, key);
    }
    return result;
}

}  // namespace ns::defaults
