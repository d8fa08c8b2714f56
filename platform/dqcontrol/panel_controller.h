// The framework's panel controller: which panel class serves which kind of
// adaptor, and the panels it created (one per class, kept for the life of the
// process, since panels have no tear-down).
#pragma once

#include <string>
#include <string_view>

#include "platform/dqaccess/signbox.h"

namespace dq {

class PanelController {
public:
    static PanelController& shared();

    /// Declares that panel class `panelClassName` serves adaptors named
    /// `adaptorName`; a module does this when it loads. Runs no code of the class.
    static void declarePanelClass(std::string adaptorName, std::string panelClassName);

    /// The panel class name declared for `adaptorName`; empty when none.
    std::string panelClassNameForAdaptorName(std::string_view adaptorName) const;

    /// The panel for `adaptor`: created through the class registry on first
    /// use, then kept. Null when no loaded class serves it or creation fails;
    /// `error` receives why.
    Signbox* panelForAdaptor(const Adaptor& adaptor, std::string* error = nullptr);
    /// The panel of class `className`, created on first use.
    Signbox* panelOfClass(std::string_view className, std::string* error = nullptr);
};

}  // namespace dq
