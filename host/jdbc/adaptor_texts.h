// The adaptor's own words, in the user's language. Every text the adaptor
// shows (the progress notice, the reasons of its alerts) is written in the
// code in English, and that English is the key of the adaptor's strings
// table (JDBCAdaptor.bundle/Resources/<Language>.lproj/Localized.strings,
// beside the plug-ins), so that a missing table or a missing entry shows the
// English text. What a driver says is never translated: it comes as it is.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/format.h"

namespace jdbc {

/// Where the adaptor's bundle of texts is: the host knows its own layout
/// and sets it before the adaptor works. Without it, or when the bundle is
/// not there, every text is the English one.
void setAdaptorTextsBundle(const std::string& path);

/// `english` in the user's language.
std::string adaptorText(std::string_view english);

/// `english` in the user's language, each `%@` filled in order with the next
/// argument, shown as it stands (an argument's own `%@` stays).
template <class... Args>
std::string adaptorText(std::string_view english, const Args&... arguments) {
    return ns::format(adaptorText(english), arguments...);
}

}  // namespace jdbc
