#include "host/jdbc/adaptor_texts.h"

#include <atomic>

#include "platform/foundation/bundle.h"

namespace jdbc {

namespace {

// Set by the main thread before a validation starts, read by its worker.
std::atomic<const ns::Bundle*> textsBundle{nullptr};

}  // namespace

void setAdaptorTextsBundle(const std::string& path) { textsBundle = ns::Bundle::bundleWithPath(path); }

std::string adaptorText(std::string_view english) {
    const ns::Bundle* bundle = textsBundle.load();
    if (!bundle) return std::string(english);
    return bundle->localizedStringForKey(english, "", "Localized");
}

}  // namespace jdbc
