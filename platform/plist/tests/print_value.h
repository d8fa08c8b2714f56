// Lets GoogleTest show values as compact text in failure messages.
#pragma once

#include <ostream>

#include "platform/plist/plist.h"

namespace ns {
inline void PrintTo(const Value& v, std::ostream* os) {
    auto text = plist::writeOpenStep(v, plist::Style::Compact);
    *os << (text.value ? *text.value : v.description());
}
inline void PrintTo(const Dictionary& d, std::ostream* os) { PrintTo(Value(d), os); }
}  // namespace ns
