#include "platform/appkit/toolkit/known_toolkits.h"

namespace ns::toolkit {

namespace {

// The Qt toolkit lives in modules, so that a run without a real window never
// maps Qt's libraries; the headless one is small and linked by every host.
constexpr KnownToolkit kToolkits[] = {
    {"qt", "Qt", ToolkitNeed::Display, "QtToolkit", "QtAutomation", "QT_QPA_PLATFORM"},
    {"headless", "headless", ToolkitNeed::Script, "", "", ""},
};

}  // namespace

std::span<const KnownToolkit> knownToolkits() { return kToolkits; }

const KnownToolkit* knownToolkitNamed(std::string_view name) {
    for (const KnownToolkit& toolkit : kToolkits)
        if (toolkit.name == name) return &toolkit;
    return nullptr;
}

const KnownToolkit* firstToolkitThatNeeds(ToolkitNeed need) {
    for (const KnownToolkit& toolkit : kToolkits)
        if (toolkit.need == need) return &toolkit;
    return nullptr;
}

}  // namespace ns::toolkit
