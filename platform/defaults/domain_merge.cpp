#include "platform/defaults/domain_merge.h"

namespace ns::defaults {

Dictionary mergeChanges(const Dictionary& current, const Dictionary& base, const Dictionary& desired,
                        int nestedLevels) {
    static const Dictionary kNone;
    // Nothing was written on top of `base`: applying the changes to it gives
    // `desired` itself, which a copy shares without visiting every entry of
    // a large set (as a save of one template among 100,000 would).
    if (current.sharesContentsWith(base)) return desired;
    Dictionary result = current;
    for (const auto& [key, value] : base)
        if (!desired.contains(key)) result.removeObjectForKey(key);
    for (const auto& [key, value] : desired) {
        const Value* before = base.find(key);
        if (before && *before == value) continue;
        const Value* now = current.find(key);
        const bool nested = nestedLevels > 0 && value.isDictionary() && now && now->isDictionary() &&
                            (!before || before->isDictionary());
        if (nested)
            result.setObject(mergeChanges(*now->dictionary(), before ? *before->dictionary() : kNone,
                                          *value.dictionary(), nestedLevels - 1),
                             key);
        else
            result.setObject(value, key);
    }
    return result;
}

}  // namespace ns::defaults
